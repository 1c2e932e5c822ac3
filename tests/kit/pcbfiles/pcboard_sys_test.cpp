#include "kit/pcbfiles/pcboard_sys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/output/output.h"
#include "tests/kit/pcbfiles/node_fixture.h"

namespace {

using pcbtest::bytes;
using pcbtest::put;
using pcbtest::put16;

// A PCBOARD.SYS of n bytes: a byte pattern, then a logged-in remote caller
// at PCBoard's offsets.
std::string logged_in_file(std::size_t n) {
    std::string s = pcbtest::pattern(n, 3);
    if (n < 144) return s;
    put(s, 11, "Y");                // graphics
    put(s, 18, "2400 ");            // connect speed
    put16(s, 23, 3);                // user record
    put(s, 25, "JOHN           ");  // first name
    put(s, 80, "FR\x01 ");          // language, a control character before the pad
    put(s, 84, "JOHN DOE" + bytes(17, ' '));
    return s;
}

class PcboardSys : public pcbtest::node_test {
  protected:
    std::string read_sys() const { return dir.read("PCB/PCBOARD.SYS"); }
};

TEST_F(PcboardSys, LoadDerivesTheCallerValues) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(144));
    load_pcboard_sys();
    EXPECT_FALSE(local_mode);
    EXPECT_EQ(caller_speed.str(), "2400");
    EXPECT_TRUE(ansi_mode);
    EXPECT_EQ(caller_first_name.str(), "JOHN");
    EXPECT_EQ(caller_language.str(), "FR");
    EXPECT_EQ(pcbsys_rec.ps_user_record.get(), 3);
    EXPECT_EQ(pcbsys_len, 144);
    EXPECT_EQ(pcbsys_ext_len, 0);
}

TEST_F(PcboardSys, LocalConnectSpeedMeansLocalMode) {
    std::string s = logged_in_file(144);
    put(s, 18, "Local");
    put(s, 11, "N");
    dir.write("PCB/PCBOARD.SYS", s);
    local_mode = false;
    load_pcboard_sys();
    EXPECT_TRUE(local_mode);
    EXPECT_EQ(caller_speed.str(), "Local");
    EXPECT_FALSE(ansi_mode);
}

// The door changes the allowance and the conference; every other byte, and
// everything after the record, goes back as it came.
TEST_F(PcboardSys, WrittenBackByteForByteButForTheChangedFields) {
    for (std::size_t size : {std::size_t(144), std::size_t(200), std::size_t(1144)}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        const std::string original = logged_in_file(size);
        dir.write("PCB/PCBOARD.SYS", original);
        load_pcboard_sys();
        pcbsys_rec.ps_daily_k.set(0x1234);
        user_rec.ur_last_conf = 7;
        save_pcboard_sys();

        std::string expected = original;
        put16(expected, 63, 0x1234);
        put16(expected, 142, 7);
        EXPECT_EQ(read_sys(), expected);
        EXPECT_FALSE(dir.exists("PCB/PCBOARD.$$$"));
    }
}

TEST_F(PcboardSys, BeyondTheExtensionNothingIsKept) {
    const std::string original = logged_in_file(1200);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    EXPECT_EQ(pcbsys_ext_len, 1000);
    save_pcboard_sys();
    std::string expected = original.substr(0, 1144);
    put16(expected, 142, 0);
    EXPECT_EQ(read_sys(), expected);
}

// A short file loads; only the bytes read are written back, so the record's
// missing tail (ps_conference among it) never reaches the disk.
TEST_F(PcboardSys, ShortFileIsWrittenBackAsShort) {
    std::string original = pcbtest::pattern(100, 9);
    put(original, 84, "ANN");
    put16(original, 23, 1);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    EXPECT_EQ(pcbsys_len, 100);
    EXPECT_EQ(pcbsys_rec.ps_minutes_left.get(), 0);  // bytes 109, 110 were not in the file
    user_rec.ur_last_conf = 5;
    save_pcboard_sys();
    EXPECT_EQ(read_sys(), original);
}

// A LOCAL run never reads the file; its one write carries the start values.
TEST_F(PcboardSys, StartValuesAreWhatALocalRunWrites) {
    save_pcboard_sys();
    std::string expected = bytes(144, ' ');
    put(expected, 0, "-1");
    put(expected, 13, "19200");
    put(expected, 18, "Local");
    put16(expected, 142, 0);
    EXPECT_EQ(read_sys(), expected);
}

TEST_F(PcboardSys, BlankClearsTheCallerAreaOnly) {
    const std::string original = logged_in_file(144);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    user_rec.ur_last_conf = 2;
    blank_pcboard_sys();

    std::string expected = original;
    put(expected, 9, bytes(119, ' '));
    put16(expected, 142, 2);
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

// The new file is written in full before the old one goes: a disk that
// fills up during the write leaves PCBoard's file as it was.
TEST_F(PcboardSys, FailedWriteLeavesTheOldFileWhole) {
    const std::string original = logged_in_file(200);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    pcbsys_rec.ps_daily_k.set(99);
    EXPECT_FATAL(
        {
            dos::inject_error("write", dos::err_disk_full, 1);
            save_pcboard_sys();
        },
        "WRITE FAILURE, FN=PCB\\PCBOARD.SYS AX=");
    EXPECT_EQ(read_sys(), original);
}

TEST_F(PcboardSys, FileThatCannotBeCreatedIsFatal) {
    dir.write("PCB/PCBOARD.SYS", logged_in_file(144));
    load_pcboard_sys();
    EXPECT_FATAL(
        {
            dos::inject_error("create", dos::err_access_denied, 1);
            save_pcboard_sys();
        },
        "[112] Can't open: PCB\\PCBOARD.SYS\r\n");
}

TEST_F(PcboardSys, FileThatCannotBeReplacedIsFatalAndStays) {
    const std::string original = logged_in_file(144);
    dir.write("PCB/PCBOARD.SYS", original);
    load_pcboard_sys();
    pcbsys_rec.ps_daily_k.set(1);
    EXPECT_FATAL(
        {
            dos::inject_error("replace", dos::err_access_denied, 1);
            save_pcboard_sys();
        },
        "[112] Can't open: PCB\\PCBOARD.SYS\r\n");
    // The old file was never touched, and the new one was cleared away.
    EXPECT_EQ(read_sys(), original);
    EXPECT_FALSE(dir.exists("PCB/PCBOARD.$$$"));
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
        put(s, 23, "-1");
        dir.write("PCB/PCBOARD.SYS", s);
        dir.write("PCB/$DOOR.BAT", "door\r\n");
        run_mode = c.mode;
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
        std::memcpy(&pcbsys_rec, s.data(), 144);
        EXPECT_EQ(pcbsys_not_logged_in(), c.out);
    }
}

}  // namespace
