#include "kit/pcbfiles/pcboard_sys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/output/output.h"
#include "tests/kit/pcbfiles/node_fixture.h"

namespace {

namespace at = test::pcbsys_at;
using test::le16_at;
using test::put;
using test::put16;

// A PCBOARD.SYS of n bytes: a byte pattern, then a logged-in remote caller
// at PCBoard's offsets.
std::string logged_in_file(std::size_t n) {
    std::string s = test::full_range_pattern(n, 3);
    if (n < 144) return s;
    put(s, at::graphics, "Y");
    put(s, at::connect_speed, "2400 ");
    put16(s, at::user_record, 3);
    put(s, at::first_name, "JOHN           ");
    put(s, at::language, "FR\x01 ");  // language, a control character before the pad
    put(s, at::full_name, "JOHN DOE" + std::string(17, ' '));
    return s;
}

class PcboardSys : public pcbtest::node_test {
  protected:
    std::string read_sys() const { return dir.read("PCB/PCBOARD.SYS"); }
};

TEST_F(PcboardSys, LoadDerivesTheCallerValues) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(144));
    load_pcboard_sys();
    EXPECT_FALSE(door.local_mode);
    EXPECT_EQ(door.caller_speed.str(), "2400");
    EXPECT_TRUE(output.ansi_mode);
    EXPECT_EQ(door.caller_first_name.str(), "JOHN");
    EXPECT_EQ(door.caller_language.str(), "FR");
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_user_record.get(), 3);
    EXPECT_EQ(pcbsys.pcbsys_len, 144);
    EXPECT_EQ(pcbsys.pcbsys_ext_len, 0);
}

TEST_F(PcboardSys, LocalConnectSpeedMeansLocalMode) {
    std::string s = logged_in_file(144);
    put(s, at::connect_speed, "Local");
    put(s, at::graphics, "N");
    dir.write("PCB/PCBOARD.SYS", s);
    door.local_mode = false;
    load_pcboard_sys();
    EXPECT_TRUE(door.local_mode);
    EXPECT_EQ(door.caller_speed.str(), "Local");
    EXPECT_FALSE(output.ansi_mode);
}

// The door changes the allowance and the conference; every other byte, and
// everything after the record, goes back as it came.
TEST_F(PcboardSys, WrittenBackByteForByteButForTheChangedFields) {
    for (std::size_t size : {std::size_t(144), std::size_t(200), std::size_t(1144)}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        const std::string original = logged_in_file(size);
        dir.write("PCB/PCBOARD.SYS", original);
        load_pcboard_sys();
        pcbsys.pcbsys_rec.ps_daily_k.set(0x1234);
        user.user_rec.ur_last_conf = 7;
        save_pcboard_sys();

        std::string expected = original;
        put16(expected, at::daily_k, 0x1234);
        put16(expected, at::conference, 7);
        EXPECT_EQ(read_sys(), expected);
        EXPECT_FALSE(dir.exists("PCB/PCBOARD.$$$"));
    }
}

TEST_F(PcboardSys, BeyondTheExtensionNothingIsKept) {
    const std::string original = logged_in_file(1200);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    EXPECT_EQ(pcbsys.pcbsys_ext_len, 1000);
    save_pcboard_sys();
    std::string expected = original.substr(0, 1144);
    put16(expected, at::conference, 0);
    EXPECT_EQ(read_sys(), expected);
}

// A short file loads; only the bytes read are written back, so the record's
// missing tail (ps_conference among it) never reaches the disk.
TEST_F(PcboardSys, ShortFileIsWrittenBackAsShort) {
    std::string original = test::full_range_pattern(100, 9);
    put(original, at::full_name, "ANN");
    put16(original, at::user_record, 1);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    EXPECT_EQ(pcbsys.pcbsys_len, 100);
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_minutes_left.get(), 0);  // bytes 109, 110 were not in the file
    user.user_rec.ur_last_conf = 5;
    save_pcboard_sys();
    EXPECT_EQ(read_sys(), original);
}

// A LOCAL run never reads the file; its one write carries the start values.
TEST_F(PcboardSys, StartValuesAreWhatALocalRunWrites) {
    save_pcboard_sys();
    std::string expected = std::string(144, ' ');
    put(expected, at::display, "-1");
    put(expected, at::port_speed, "19200");
    put(expected, at::connect_speed, "Local");
    put16(expected, at::conference, 0);
    EXPECT_EQ(read_sys(), expected);
}

TEST_F(PcboardSys, BlankClearsTheCallerAreaOnly) {
    const std::string original = logged_in_file(144);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    user.user_rec.ur_last_conf = 2;
    blank_pcboard_sys();

    std::string expected = original;
    put(expected, 9, std::string(119, ' '));
    put16(expected, at::conference, 2);
    const std::string written = read_sys();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(written[8], original[8]);
    EXPECT_EQ(written[128], original[128]);
}

TEST_F(PcboardSys, CreatingTheFileKeepsTheSpellingOnDisk) {
    dir.write("PCB/pcboard.sys", logged_in_file(144));
    load_pcboard_sys();
    save_pcboard_sys();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("PCB"))) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"pcboard.sys"});
}

// Every name in the system directory but the ones given.
std::vector<std::string> other_names(const std::string& dir, std::vector<std::string> known) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
}

// Runs f in a child process as the user nobody (when the tests run as root)
// and gives its exit status: 0 when f returned, 99 for the fatal path.
template <typename F>
int exit_status_as_nobody(F f) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(98);
        f();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A read-only PCBOARD.SYS is refused exactly as DOS refuses to create over
// it: the create's report, the fatal error 112, and the file left as it was,
// mode and all.
TEST_F(PcboardSys, ReadOnlyFileIsRefusedAsTheCreateRefusesIt) {
    const std::string original = logged_in_file(200);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    pcbsys.pcbsys_rec.ps_daily_k.set(99);
    const std::string path = dir.file("PCB/PCBOARD.SYS");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EXIT(save_pcboard_sys(), ::testing::ExitedWithCode(99),
                "DOS error \\[ACCESS DENIED\\] on file \\[PCB.PCBOARD.SYS\\] during \\[CREAT\\]");
    EXPECT_THAT(take_error_log(), ::testing::HasSubstr("[112] Can't open: PCB\\PCBOARD.SYS\r\n"));
    EXPECT_EQ(read_sys(), original);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
}

// Another run on the same system directory, half-way through its own save,
// has a temporary file there: this run neither touches it nor takes it.
TEST_F(PcboardSys, EachRunWritesUnderANameOfItsOwn) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(144));
    dir.write("PCB/PCBOARD.$$$", "another run's new file");
    load_pcboard_sys();
    pcbsys.pcbsys_rec.ps_daily_k.set(7);
    save_pcboard_sys();
    EXPECT_EQ(dir.read("PCB/PCBOARD.$$$"), "another run's new file");
    EXPECT_EQ(le16_at(read_sys(), at::daily_k), 7);
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS", "PCBOARD.$$$"}), ::testing::IsEmpty());
}

// A run killed while it saved left its copy of PCBOARD.SYS under its
// temporary name: the next run on the node removes it, and nothing else:
// not a live run's copy (which it holds locked), not a file of such a name
// that is not a copy of this node's PCBOARD.SYS, not other names.
TEST_F(PcboardSys, ALaterRunRemovesWhatAKilledRunsSaveLeftAndNothingElse) {
    const std::string old = logged_in_file(200);
    dir.write("PCB/PCBOARD.SYS", old);
    std::string saved = old;  // the new record, as a save writes it
    put16(saved, at::daily_k, 48);
    put16(saved, at::minutes_left, 30);
    std::string blanked = old;  // the copy of a save after the call ended
    std::fill(blanked.begin() + 9, blanked.begin() + 128, ' ');
    std::string other_caller = saved;
    put16(other_caller, at::user_record, 4);
    std::string changed_tail = saved;
    changed_tail[180] = char(changed_tail[180] ^ 1);
    dir.write("PCB/0A1B2C3D", saved);
    dir.write("PCB/DEADBEEF", blanked);
    dir.write("PCB/00000001", saved.substr(0, 144));  // another size
    dir.write("PCB/00000002", other_caller);          // another caller
    dir.write("PCB/00000003", changed_tail);          // not the door's bytes
    dir.write("PCB/0000000G", saved);                 // not such a name
    dir.write("PCB/abcdef01", saved);                 // not such a name either
    dir.write("PCB/12345678", saved);                 // a live run's copy
    const int live = open(dir.file("PCB/12345678").c_str(), O_RDWR);
    ASSERT_GE(live, 0);
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    held.l_start = 0x7FFFFFFE;
    held.l_len = 1;
    ASSERT_EQ(fcntl(live, F_OFD_SETLK, &held), 0);

    load_pcboard_sys();
    close(live);
    EXPECT_FALSE(dir.exists("PCB/0A1B2C3D"));
    EXPECT_FALSE(dir.exists("PCB/DEADBEEF"));
    for (const char* stays : {"PCB/00000001", "PCB/00000002", "PCB/00000003", "PCB/0000000G",
                              "PCB/abcdef01", "PCB/12345678"})
        EXPECT_TRUE(dir.exists(stays)) << stays;
    EXPECT_EQ(read_sys(), old);
}

// Two runs saving at once, over and over: neither ever fails, and the file
// is always one of theirs, whole.
TEST_F(PcboardSys, TwoRunsSavingAtOnceNeverCollide) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(200));
    load_pcboard_sys();
    pid_t runs[2];
    for (int run = 0; run < 2; ++run) {
        runs[run] = fork();
        if (runs[run] == 0) {
            pcbsys.pcbsys_rec.ps_daily_k.set(static_cast<std::uint16_t>(100 + run));
            for (int i = 0; i < 300; ++i) save_pcboard_sys();
            _exit(0);
        }
    }
    for (pid_t run : runs) {
        int status = 0;
        waitpid(run, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string written = read_sys();
    ASSERT_EQ(written.size(), 200u);
    const std::uint16_t k = le16_at(written, at::daily_k);
    EXPECT_TRUE(k == 100 || k == 101) << k;
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
}

// A system directory in which the door may create no file, with PCBOARD.SYS
// itself writable: the file is rewritten in place, as PCBoard's doors always
// did it.
TEST_F(PcboardSys, DirectoryThatTakesNoNewFileGetsTheFileRewrittenInPlace) {
    const std::string original = logged_in_file(200);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    pcbsys.pcbsys_rec.ps_daily_k.set(42);
    const std::string sys = dir.file("PCB/PCBOARD.SYS");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(sys.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.file("PCB").c_str(), 0555), 0);
    const int status = exit_status_as_nobody([] { save_pcboard_sys(); });
    ASSERT_EQ(chmod(dir.file("PCB").c_str(), 0755), 0);
    EXPECT_EQ(status, 0);
    std::string expected = original;
    put16(expected, at::daily_k, 42);
    put16(expected, at::conference, 0);
    EXPECT_EQ(read_sys(), expected);
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
}

// No room on the disk for a second copy: the new copy's first write takes
// nothing. The plain rewrite frees the old file's room first and succeeds;
// when even it comes up short, the write failure names the file, and no
// temporary file is left either way.
TEST_F(PcboardSys, FullDiskGetsTheFileRewrittenInPlace) {
    const std::string original = logged_in_file(200);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    pcbsys.pcbsys_rec.ps_daily_k.set(5);
    capture_console();
    dos::inject_error(dos::service::write, dos::err_disk_full, 1);
    save_pcboard_sys();
    std::string expected = original;
    put16(expected, at::daily_k, 5);
    put16(expected, at::conference, 0);
    EXPECT_EQ(read_sys(), expected);
    EXPECT_EQ(pcbtest::console_text(),
              "");  // a short write is no DOS error, and the rewrite worked
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());

    EXPECT_FATAL(
        {
            pcbsys.pcbsys_rec.ps_daily_k.set(6);  // else the file holds the save already
            dos::inject_error(dos::service::write, dos::err_disk_full, 2);
            save_pcboard_sys();
        },
        "WRITE FAILURE, FN=PCB\\PCBOARD.SYS AX=0 CX=144\r\n");
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
}

// The replaced file is still the sysop's: mode, owner and group (the owner
// and group where the tests may give files away).
TEST_F(PcboardSys, ReplacedFileKeepsItsModeOwnerAndGroup) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(144));
    const std::string path = dir.file("PCB/PCBOARD.SYS");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), 0620), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    load_pcboard_sys();
    pcbsys.pcbsys_rec.ps_daily_k.set(3);
    save_pcboard_sys();
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(le16_at(read_sys(), at::daily_k), 3);
    EXPECT_EQ(after.st_mode & 07777, 0620u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
}

// Owned by someone this run cannot give a file to: rewritten in place, which
// keeps the owner too.
TEST_F(PcboardSys, FileOfAnotherOwnerIsRewrittenInPlace) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(144));
    const std::string path = dir.file("PCB/PCBOARD.SYS");
    load_pcboard_sys();
    pcbsys.pcbsys_rec.ps_daily_k.set(4);
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another owner";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.file("PCB").c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(exit_status_as_nobody([] { save_pcboard_sys(); }), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(le16_at(read_sys(), at::daily_k), 4);
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 5678u);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
}

// A PCBOARD.SYS that is a symbolic link or has a second name is written
// through, as a create would: the link and the other name stay.
TEST_F(PcboardSys, LinkedFileIsWrittenThrough) {
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        std::filesystem::remove(dir.file("PCB/PCBOARD.SYS"));
        dir.write("REAL.SYS", logged_in_file(144));
        if (symbolic) {
            std::filesystem::create_symlink("../REAL.SYS", dir.file("PCB/PCBOARD.SYS"));
        } else {
            std::filesystem::create_hard_link(dir.file("REAL.SYS"), dir.file("PCB/PCBOARD.SYS"));
        }
        load_pcboard_sys();
        pcbsys.pcbsys_rec.ps_daily_k.set(8);
        save_pcboard_sys();
        EXPECT_EQ(le16_at(dir.read("REAL.SYS"), at::daily_k), 8);
        EXPECT_EQ(std::filesystem::is_symlink(dir.file("PCB/PCBOARD.SYS")), symbolic);
        EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
        std::filesystem::remove(dir.file("REAL.SYS"));
    }
}

TEST_F(PcboardSys, FileThatCannotBeCreatedIsFatal) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(144));
    load_pcboard_sys();
    // The temporary file and then the plain rewrite's create both refused.
    EXPECT_FATAL(
        {
            dos::inject_error(dos::service::create, dos::err_access_denied, 2);
            save_pcboard_sys();
        },
        "[112] Can't open: PCB\\PCBOARD.SYS\r\n");
}

// The identity of a file on disk: which inode, and when it was last written.
struct file_stamp {
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const file_stamp&) const = default;
};

file_stamp stamp_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A file dated long ago, so that any write to it shows in its time.
void date_back(const std::string& path) {
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Whatever stops the replacement after the new copy was written (here the
// step that puts it in place) ends in the plain rewrite, with the copy gone.
TEST_F(PcboardSys, FailedReplacementEndsInThePlainRewrite) {
    for (const dos::service failing : {dos::service::rename, dos::service::close}) {
        const std::string original = logged_in_file(144);
        dir.write("PCB/PCBOARD.SYS", original);
        load_pcboard_sys();
        pcbsys.pcbsys_rec.ps_daily_k.set(1);
        const ino_t inode = stamp_of(dir.file("PCB/PCBOARD.SYS")).inode;
        dos::inject_error(failing, dos::err_general_failure, 1);
        save_pcboard_sys();
        std::string expected = original;
        put16(expected, at::daily_k, 1);
        put16(expected, at::conference, 0);
        EXPECT_EQ(read_sys(), expected);
        EXPECT_EQ(stamp_of(dir.file("PCB/PCBOARD.SYS")).inode, inode);  // rewritten in place
        EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
    }
}

// A save of exactly what the file holds writes nothing: no new copy, no
// temporary name, the same inode and time, whatever the file's length.
TEST_F(PcboardSys, SaveOfWhatTheFileHoldsLeavesItAlone) {
    for (std::size_t size : {std::size_t(100), std::size_t(144), std::size_t(1144)}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        std::string original = logged_in_file(size);
        if (size < 144) {
            put(original, at::full_name, "ANN");
            put16(original, at::user_record, 1);
        } else {
            put16(original, at::conference, 6);
        }
        dir.write("PCB/PCBOARD.SYS", original);
        const std::string path = dir.file("PCB/PCBOARD.SYS");
        date_back(path);
        const file_stamp before = stamp_of(path);
        load_pcboard_sys();
        user.user_rec.ur_last_conf = 6;
        const int creates = dos::call_count(dos::service::create);
        const int writes = dos::call_count(dos::service::write);
        save_pcboard_sys();
        EXPECT_EQ(read_sys(), original);
        EXPECT_EQ(stamp_of(path), before);
        EXPECT_EQ(dos::call_count(dos::service::create), creates);
        EXPECT_EQ(dos::call_count(dos::service::write), writes);
        EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
    }
}

// Any difference at all, in the record, after it or in the length, and the
// file is replaced with what the door holds.
TEST_F(PcboardSys, SaveOfAnyDifferenceReplacesTheFile) {
    struct difference_case {
        const char* what;
        std::size_t size;          // of the file the door loads
        std::size_t offset;        // of the byte changed on disk after the load
        std::string on_disk_tail;  // appended on disk after the load
        std::size_t cut;           // bytes cut from the end on disk after the load
    };
    const difference_case cases[] = {
        {"first byte of the record", 144, 0, "", 0},
        {"last byte of the record", 144, 141, "", 0},
        {"byte after the record", 300, 299, "", 0},
        {"one byte more on disk", 144, std::string::npos, "x", 0},
        {"one zero byte more on disk", 144, std::string::npos, std::string(1, '\0'), 0},
        {"one byte fewer on disk", 200, std::string::npos, "", 1},
        {"empty on disk", 144, std::string::npos, "", 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string original = logged_in_file(c.size);
        put16(original, at::conference, 0);
        dir.write("PCB/PCBOARD.SYS", original);
        load_pcboard_sys();
        std::string changed = original;
        if (c.offset != std::string::npos) changed[c.offset] = char(changed[c.offset] ^ 0x01);
        changed += c.on_disk_tail;
        changed.resize(changed.size() - c.cut);
        dir.write("PCB/PCBOARD.SYS", changed);
        const std::string path = dir.file("PCB/PCBOARD.SYS");
        date_back(path);
        const file_stamp before = stamp_of(path);
        save_pcboard_sys();
        EXPECT_EQ(read_sys(), original);
        EXPECT_NE(stamp_of(path).inode, before.inode);
        EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
    }
}

// Saved twice with no change between: the second save leaves the file as the
// first wrote it; changed by someone else in between, it is written again.
// A record changed since the load is written without a look at the file.
TEST_F(PcboardSys, SecondSaveWritesOnlyWhenTheFileChangedSince) {
    const std::string original = logged_in_file(144);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    pcbsys.pcbsys_rec.ps_daily_k.set(77);
    const int opens = dos::call_count(dos::service::open);
    save_pcboard_sys();
    EXPECT_EQ(dos::call_count(dos::service::open), opens);
    std::string expected = original;
    put16(expected, at::daily_k, 77);
    put16(expected, at::conference, 0);
    ASSERT_EQ(read_sys(), expected);
    const std::string path = dir.file("PCB/PCBOARD.SYS");
    date_back(path);
    const file_stamp first = stamp_of(path);
    save_pcboard_sys();
    EXPECT_EQ(stamp_of(path), first);

    std::string theirs = expected;
    put16(theirs, at::daily_k, 78);
    dir.write("PCB/PCBOARD.SYS", theirs);
    save_pcboard_sys();
    EXPECT_EQ(read_sys(), expected);
    EXPECT_THAT(other_names(dir.file("PCB"), {"PCBOARD.SYS"}), ::testing::IsEmpty());
}

// A read-only file is refused even when it already holds what the save
// would write: a save never passes for done where PCBoard's doors fail.
TEST_F(PcboardSys, ReadOnlyFileIsRefusedEvenWhenItHoldsTheSave) {
    std::string original = logged_in_file(144);
    put16(original, at::conference, 0);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    ASSERT_EQ(chmod(dir.file("PCB/PCBOARD.SYS").c_str(), 0444), 0);
    EXPECT_EXIT(save_pcboard_sys(), ::testing::ExitedWithCode(99), "\\[CREAT\\]");
    EXPECT_EQ(read_sys(), original);
}

TEST_F(PcboardSys, MissingFileIsFatal) {
    EXPECT_FATAL(load_pcboard_sys(), "[9,990] Can't open: PCB\\PCBOARD.SYS\r\n");
}

struct not_logged_in_case {
    const char* what;
    std::size_t offset;
    std::string bytes;
    const char* number;  // the record number as the message shows it
};

TEST_F(PcboardSys, CallerNotLoggedInEndsTheRun) {
    const not_logged_in_case cases[] = {
        {"record number -1", 23, "-1", "12,589"},
        {"record number blank", 23, "  ", "8,224"},
        {"name starts with a space", 84, " JOHN", "3"},
        {"name starts with a control character", 84, std::string("\0JOHN", 5), "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = logged_in_file(144);
        put(s, c.offset, c.bytes);
        dir.write("PCB/PCBOARD.SYS", s);
        EXPECT_FATAL(load_pcboard_sys(),
                     " Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=" +
                         std::string(c.number) + "\r\n");
    }
}

TEST_F(PcboardSys, NotLoggedInDeletesDoorBatForSomeRunModes) {
    struct mode_case {
        char mode;
        bool deleted;
    };
    for (const mode_case c :
         {mode_case{'-', true}, mode_case{'N', true}, mode_case{'R', true}, mode_case{'G', false},
          mode_case{'K', false}, mode_case{'n', false}}) {
        SCOPED_TRACE(std::string("run mode ") + c.mode);
        std::string s = logged_in_file(144);
        put(s, at::user_record, "-1");
        dir.write("PCB/PCBOARD.SYS", s);
        dir.write("PCB/$DOOR.BAT", "door\r\n");
        door.run_mode = c.mode;
        EXPECT_FATAL(load_pcboard_sys(), "Not Logged In");
        EXPECT_EQ(dir.exists("PCB/$DOOR.BAT"), !c.deleted);
    }
}

TEST_F(PcboardSys, LoggedInCheckLooksAtBothFields) {
    struct check_case {
        const char* what;
        std::size_t offset;
        std::string bytes;
        bool out;
    };
    const check_case cases[] = {
        {"a caller", 0, "", false},
        {"record number 1-", 23, "1-", false},
        {"record number space and 1", 23, " 1", false},
        {"record number -1", 23, "-1", true},
        {"name of code 33", 84, "!", false},
        {"name of code 32", 84, " ", true},
        {"name of code 255", 84, "\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = logged_in_file(144);
        put(s, c.offset, c.bytes);
        std::memcpy(&pcbsys.pcbsys_rec, s.data(), 144);
        EXPECT_EQ(pcbsys_not_logged_in(), c.out);
    }
}

}  // namespace
