#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos_claim.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "support/temp_dir.h"
#include "tests/platform/clean_machine.h"

namespace fs = std::filesystem;

namespace {

// Puts an environment variable of the door back as it was.
class env_guard {
  public:
    explicit env_guard(std::string name)
        : name_(std::move(name)), had_(dos::env_exists(name_)), value_(dos::getenv(name_)) {}
    ~env_guard() {
        if (had_) {
            dos::setenv(name_, value_);
        } else {
            dos::unsetenv(name_);
        }
    }

  private:
    std::string name_;
    bool had_;
    std::string value_;
};

// "C:" and the host path with backslashes, for naming the temporary tree from drive C.
std::string on_c(const std::string& host) {
    std::string out = "C:" + host;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

class DosNames : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        t.write("Node1/PCBOARD.SYS", "sys");
        t.write("Node1/users.sys", "users");
        t.write("Node1/Gen/Intro.BBS", "intro");
        t.write("Case/README.TXT", "1");
        t.write("Case/ReadMe.txt", "2");
        t.write("Case/readme.txt", "3");
        t.write("Case/Only.Dat", "4");
        dos::unsetenv("KESTREL_DRIVE_C");
        dos::unsetenv("KESTREL_DRIVE_Q");
        dos::setenv("KESTREL_DRIVE_D", t.path());
        fs::current_path(t.path());
        dos::names_forget_all();
    }
    void TearDown() override {
        dos::reset_files();
        dos::names_forget_all();
    }

    // Sets a directory's modification time to one fixed time an hour back,
    // so that the cache trusts a listing read from it until the time changes.
    void age(const std::string& rel) { fs::last_write_time(t.file(rel), old_time); }

    const fs::file_time_type old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    test::temp_dir t;
    test::cwd_guard cwd;  // leaves the tree before it is removed
    env_guard drive_c{"KESTREL_DRIVE_C"}, drive_d{"KESTREL_DRIVE_D"}, drive_q{"KESTREL_DRIVE_Q"};
};

struct name_case {
    const char* dos_name;
    std::uint16_t error;
    const char* host;  // below the tree; checked when error is 0
    bool exists;
};

TEST_F(DosNames, MapsNamesToHostPaths) {
    // The working directory is the root of drive D.
    const name_case cases[] = {
        {"D:\\NODE1\\PCBOARD.SYS", 0, "/Node1/PCBOARD.SYS", true},
        {"d:/node1/pcboard.sys", 0, "/Node1/PCBOARD.SYS", true},
        {"D:\\Node1/Gen\\intro.bbs", 0, "/Node1/Gen/Intro.BBS", true},
        {"D:\\\\NODE1\\\\USERS.SYS", 0, "/Node1/users.sys", true},
        {"NODE1\\USERS.SYS", 0, "/Node1/users.sys", true},
        {"D:NODE1\\USERS.SYS", 0, "/Node1/users.sys", true},
        {"\\NODE1\\USERS.SYS", 0, "/Node1/users.sys", true},
        {".\\NODE1\\..\\NODE1\\.\\USERS.SYS", 0, "/Node1/users.sys", true},
        {"D:\\NODE1\\GEN\\..\\..\\CASE\\ONLY.DAT", 0, "/Case/Only.Dat", true},
        {"D:\\NODE1\\New.Dat", 0, "/Node1/New.Dat", false},
        {"D:\\NODE1\\NEW.DAT. ", 0, "/Node1/NEW.DAT. ", false},
        {"D:\\", 0, "", true},
        {"D:", 0, "", true},
        {"D:\\NODE1\\", 0, "/Node1", true},
        // Several spellings on the host: the exact one, else the first in byte order.
        {"D:\\CASE\\readme.txt", 0, "/Case/readme.txt", true},
        {"D:\\CASE\\ReadMe.txt", 0, "/Case/ReadMe.txt", true},
        {"D:\\CASE\\README.TXT", 0, "/Case/README.TXT", true},
        {"D:\\CASE\\Readme.Txt", 0, "/Case/README.TXT", true},
        {"D:\\NOPE\\X.DAT", 3, nullptr, false},
        {"D:\\NODE1\\PCBOARD.SYS\\X", 3, nullptr, false},
        {"D:\\..", 3, nullptr, false},
        {"..\\X", 3, nullptr, false},
        {"Q:\\X", 15, nullptr, false},
        {"q:X", 15, nullptr, false},
        {"1:\\X", 15, nullptr, false},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        dos::host_path m = dos::map_name(c.dos_name);
        EXPECT_EQ(m.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(m.path, t.path() + c.host);
            EXPECT_EQ(m.exists, c.exists);
        }
    }
}

TEST_F(DosNames, DriveCIsTheHostRootUnlessMapped) {
    dos::host_path m = dos::map_name(on_c(t.path()) + "\\NODE1\\USERS.SYS");
    EXPECT_EQ(m.error, 0);
    EXPECT_EQ(m.path, t.file("Node1/users.sys"));

    dos::setenv("KESTREL_DRIVE_C", t.file("Node1"));
    m = dos::map_name("C:\\USERS.SYS");
    EXPECT_EQ(m.error, 0);
    EXPECT_EQ(m.path, t.file("Node1/users.sys"));
    EXPECT_TRUE(m.exists);
}

// A sysop's host path, upper-cased as the door's path join leaves it, while
// the working directory is inside a drive mapping: a leading slash is the
// host's root, a leading backslash the drive's.
TEST_F(DosNames, ALeadingSlashIsTheHostsRootWhateverTheCurrentDrive) {
    ASSERT_EQ(dos::current_drive(), 'D');
    std::string upper = t.path();
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    dos::host_path m = dos::map_name(upper + "\\NODE1\\PCBOARD.SYS");
    EXPECT_EQ(m.error, 0);
    EXPECT_EQ(m.path, t.file("Node1/PCBOARD.SYS"));
    EXPECT_TRUE(m.exists);
    m = dos::map_name("\\NODE1\\PCBOARD.SYS");
    EXPECT_EQ(m.path, t.file("Node1/PCBOARD.SYS"));
    EXPECT_EQ(dos::map_name("/..").error, 3);
}

TEST_F(DosNames, OddNamesAreRefusedWithoutHarm) {
    const std::string long_name(300, 'A');
    struct odd_case {
        std::string name;
        std::uint16_t error;
    };
    const odd_case cases[] = {
        {"", 3},
        {std::string("NODE1\0USERS.SYS", 15), 3},
        {std::string("NODE1\\USERS.SYS\0", 16), 3},
        {"NODE1\\US\x01RS.SYS", 3},
        {"\x1b[2J", 3},
        {long_name + "\\X", 3},
        {long_name, 0},  // may be a name to create; the host refuses it later
        {"\\\\\\", 0},
        {":", 0},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(dos::map_name(c.name).error, c.error);
    }
}

TEST_F(DosNames, FindsFilesMadeBehindTheCachesBack) {
    age("Node1");
    EXPECT_FALSE(dos::map_name("D:\\NODE1\\LATE.TXT").exists);
    std::ofstream("Node1/late.txt") << "made by another program";
    dos::host_path m = dos::map_name("D:\\NODE1\\LATE.TXT");
    EXPECT_TRUE(m.exists);
    EXPECT_EQ(m.path, t.file("Node1/late.txt"));

    // A directory whose time did not move keeps its listing: one stat per
    // miss, no re-read.
    age("Node1");
    EXPECT_FALSE(dos::map_name("D:\\NODE1\\LATER.TXT").exists);
    std::ofstream("Node1/later.txt") << "x";
    age("Node1");
    EXPECT_FALSE(dos::map_name("D:\\NODE1\\LATER.TXT").exists);
    dos::names_forget_all();
    EXPECT_TRUE(dos::map_name("D:\\NODE1\\LATER.TXT").exists);
}

TEST_F(DosNames, FindsAFileMadeWithinTheTimeStampOfTheListing) {
    // The directory changes again within the time stamp its listing was read
    // at (file systems keep coarse times): the listing of a directory that
    // changed just now is not trusted on a miss.
    const fs::file_time_type stamp = fs::file_time_type::clock::now();
    fs::last_write_time(t.file("Case"), stamp);
    EXPECT_FALSE(dos::map_name("D:\\CASE\\NEW.TXT").exists);
    std::ofstream("Case/new.txt") << "x";
    fs::last_write_time(t.file("Case"), stamp);
    EXPECT_EQ(dos::map_name("D:\\CASE\\NEW.TXT").path, t.file("Case/new.txt"));
}

// The directory the run has claimed is listed through the claim's own
// descriptor, from its top each time: a second reading after a change
// behind the cache's back shows the whole directory as it is now.
TEST_F(DosNames, TheClaimedDirectoryIsListedWholeEachTime) {
    ASSERT_EQ(dos::claim_directory("D:\\CASE"), dos::claim_result::alone);
    std::vector<std::string> names;
    ASSERT_TRUE(dos::names_listing(t.file("Case"), names));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Only.Dat", "README.TXT", "ReadMe.txt", "readme.txt"}));
    std::ofstream("Case/late.txt") << "x";
    age("Case");
    ASSERT_TRUE(dos::names_listing(t.file("Case"), names));
    EXPECT_EQ(names, (std::vector<std::string>{"Only.Dat", "README.TXT", "ReadMe.txt", "late.txt",
                                               "readme.txt"}));
    dos::reset_claim();
}

TEST_F(DosNames, CreateKeepsTheExistingSpelling) {
    dos::result r = dos::create("D:\\NODE1\\USERS.SYS", 0);
    ASSERT_FALSE(r.carry) << r.ax;
    dos::close(r.ax);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.file("Node1"))) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Gen", "PCBOARD.SYS", "users.sys"}));
    EXPECT_EQ(t.read("Node1/users.sys"), "");

    // A new file takes the spelling it was given, and is found in any case.
    r = dos::create("D:\\NODE1\\Door.Log", 0);
    ASSERT_FALSE(r.carry) << r.ax;
    dos::close(r.ax);
    EXPECT_TRUE(t.exists("Node1/Door.Log"));
    EXPECT_EQ(dos::map_name("d:\\node1\\DOOR.LOG").path, t.file("Node1/Door.Log"));
}

TEST_F(DosNames, OwnRenamesAndRemovesKeepTheCacheTrue) {
    age("Node1");
    ASSERT_TRUE(dos::map_name("D:\\NODE1\\USERS.SYS").exists);
    ASSERT_FALSE(dos::map_name("D:\\NODE1\\CALLERS.LOG").exists);
    ASSERT_FALSE(dos::rename("D:\\NODE1\\USERS.SYS", "D:\\NODE1\\Callers.Log").carry);
    // The directory's time is put back, so only the door's own notes can
    // tell the cache what changed.
    age("Node1");
    EXPECT_FALSE(dos::map_name("D:\\NODE1\\USERS.SYS").exists);
    dos::host_path m = dos::map_name("D:\\NODE1\\CALLERS.LOG");
    EXPECT_TRUE(m.exists);
    EXPECT_EQ(m.path, t.file("Node1/Callers.Log"));

    ASSERT_FALSE(dos::remove("D:\\NODE1\\callers.log").carry);
    age("Node1");
    EXPECT_FALSE(dos::map_name("D:\\NODE1\\CALLERS.LOG").exists);
    EXPECT_FALSE(t.exists("Node1/Callers.Log"));

    // A renamed directory takes its cached listing with it.
    ASSERT_TRUE(dos::map_name("D:\\NODE1\\GEN\\INTRO.BBS").exists);
    ASSERT_FALSE(dos::rename("D:\\NODE1\\GEN", "D:\\NODE1\\TEXT").carry);
    age("Node1");
    EXPECT_EQ(dos::map_name("D:\\NODE1\\GEN\\INTRO.BBS").error, 3);
    EXPECT_EQ(dos::map_name("D:\\NODE1\\TEXT\\INTRO.BBS").path, t.file("Node1/TEXT/Intro.BBS"));
}

TEST_F(DosNames, CurrentDirectoryFollowsChangesOfDirectoryAndDrive) {
    EXPECT_EQ(dos::current_drive(), 'D');
    EXPECT_EQ(dos::current_directory(), "D:\\");

    EXPECT_EQ(dos::change_directory("node1\\gen"), 0);
    EXPECT_EQ(dos::current_directory(), "D:\\Node1\\Gen");
    EXPECT_EQ(fs::current_path().string(), t.file("Node1/Gen"));
    EXPECT_EQ(dos::map_name("INTRO.BBS").path, t.file("Node1/Gen/Intro.BBS"));
    EXPECT_EQ(dos::change_directory(".."), 0);
    EXPECT_EQ(dos::current_directory(), "D:\\Node1");

    EXPECT_EQ(dos::change_directory("\\NOPE"), 3);
    EXPECT_EQ(dos::change_directory("\\NODE1\\PCBOARD.SYS"), 3);
    EXPECT_EQ(dos::change_directory("Q:\\"), 15);
    EXPECT_EQ(dos::current_directory(), "D:\\Node1");

    EXPECT_EQ(dos::change_drive('C'), 0);
    EXPECT_EQ(dos::current_drive(), 'C');
    EXPECT_EQ(dos::current_directory(), "C:\\");
    EXPECT_EQ(fs::current_path().string(), "/");
    // D keeps its own current directory meanwhile.
    EXPECT_EQ(dos::map_name("D:USERS.SYS").path, t.file("Node1/users.sys"));
    EXPECT_EQ(dos::change_drive('q'), 15);

    EXPECT_EQ(dos::change_drive('d'), 0);
    EXPECT_EQ(dos::current_directory(), "D:\\Node1");

    // Naming another drive sets that drive's directory and leaves this one.
    EXPECT_EQ(dos::change_directory(on_c(t.path()) + "\\CASE"), 0);
    EXPECT_EQ(dos::current_directory(), "D:\\Node1");
    EXPECT_EQ(dos::change_drive('C'), 0);
    EXPECT_EQ(dos::current_directory(), on_c(t.path()) + "\\Case");
    // The directory lies inside drive D's mapping too, but C was chosen.
    EXPECT_EQ(dos::current_drive(), 'C');
}

// The current drive is the closest mapping of the working directory,
// whatever changed since it was last asked for: the working directory, a
// drive's setting, or the directory a mapping names, which did not exist.
TEST_F(DosNames, CurrentDriveFollowsTheDirectoryAndTheMappings) {
    env_guard e("KESTREL_DRIVE_E");
    env_guard f("KESTREL_DRIVE_F");
    EXPECT_EQ(dos::current_drive(), 'D');
    dos::setenv("KESTREL_DRIVE_E", t.file("Node1"));
    EXPECT_EQ(dos::current_drive(), 'D');  // the directory is not inside E
    fs::current_path(t.file("Node1"));
    dos::names_forget_all();
    EXPECT_EQ(dos::current_drive(), 'E');  // the closer mapping
    dos::unsetenv("KESTREL_DRIVE_E");
    EXPECT_EQ(dos::current_drive(), 'D');
    dos::setenv("KESTREL_DRIVE_F", t.file("Link"));
    EXPECT_EQ(dos::current_drive(), 'D');
    fs::create_directory_symlink("Node1", t.file("Link"));
    EXPECT_EQ(dos::current_drive(), 'F');
    EXPECT_EQ(dos::current_directory(), "F:\\");
}

TEST_F(DosNames, DosNameForHostPaths) {
    EXPECT_EQ(dos::dos_name_for(t.file("Node1/users.sys")), "D:\\Node1\\users.sys");
    EXPECT_EQ(dos::dos_name_for("Node1/../Case"), "D:\\Case");
    EXPECT_EQ(dos::dos_name_for("/etc"), "C:\\etc");
    dos::setenv("KESTREL_DRIVE_C", t.file("Node1"));
    EXPECT_EQ(dos::dos_name_for("/etc"), "");
    EXPECT_EQ(dos::drive_host_root('c'), t.file("Node1"));
    EXPECT_EQ(dos::drive_host_root('Q'), "");
}

TEST_F(DosNames, RelativeDriveMappingsStartFromTheStartDirectory) {
    // The working directory is elsewhere by now; the mapping does not follow it.
    dos::setenv("KESTREL_DRIVE_E", "relative/drive");
    EXPECT_EQ(dos::drive_host_root('E'), (cwd.saved() / "relative/drive").lexically_normal());
    // The start directory and those above it, spelt as the host spells them.
    dos::setenv("KESTREL_DRIVE_E", ".");
    EXPECT_EQ(dos::drive_host_root('E'), fs::canonical(cwd.saved()).string());
    dos::setenv("KESTREL_DRIVE_E", "./..");
    EXPECT_EQ(dos::drive_host_root('E'), fs::canonical(cwd.saved()).parent_path().string());
    dos::unsetenv("KESTREL_DRIVE_E");
}

}  // namespace
