/*
 * Checks loading and saving of USERS.SYS, a 40-byte header followed by the caller's record, 258
 * bytes together. `load_users_sys` fills the shared `usersys.users_sys_rec`, a test changes a
 * field there, and `save_users_sys` writes it back with the header marked as updated. Failures
 * fall into two groups: a missing file or short header ends the process with code 0, while a short
 * record or failed write only prints a message and returns.
 */
#include "kit/pcbfiles/users_sys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/kit/pcbfiles/node_fixture.h"

namespace {

using test::put;

// A USERS.SYS as PCBoard writes it: header, the caller's record at offset
// 40, with the fields the ratio checks use at their offsets.
std::string users_file(std::size_t n) {
    namespace at = test::users_sys_at;
    std::string s = test::full_range_pattern(n, 11);
    // A file too short for the whole record stays pure pattern, since the fields below would not
    // fit in it.
    if (n < at::size) return s;
    put(s, at::updated, std::string(1, '\0'));                    // not updated
    // Numbers are stored low byte first in two's complement: F6 FF is 0xFFF6, or 65526 - 65536 =
    // -10. The lengths are spelled out because many of these values contain zero bytes.
    put(s, at::security, std::string("\xF6\xFF", 2));             // -10
    put(s, at::calls, std::string("\x10\x27", 2));                // 10000
    put(s, at::uploads, std::string("\x04\x00", 2));              // 4
    put(s, at::downloads, std::string("\x0D\x00", 2));            // 13
    put(s, at::bytes_today, std::string("\x00\x00\x10\x00", 4));  // 1048576
    // Four different bytes expose a wrong byte order: they must read back as 0x04030201.
    put(s, at::bytes_down, std::string("\x01\x02\x03\x04", 4));
    put(s, at::bytes_up, std::string("\xFF\xFF\xFF\xFF", 4));  // -1
    put(s, at::messages, std::string("\x2A\x00\x00\x80", 4));
    return s;
}

class UsersSys : public pcbtest::node_test {};

TEST_F(UsersSys, LoadReadsTheFieldsAtPcboardsOffsets) {
    // The name is in lower case here and in upper case in other tests; the load has to find both.
    dir.write("PCB/users.sys", users_file(258));
    capture_console();
    load_users_sys();
    EXPECT_EQ(pcbtest::console_text(), "");
    EXPECT_EQ(usersys.users_sys_rec.us_security.get(), -10);
    EXPECT_EQ(usersys.users_sys_rec.us_calls.get(), 10000);
    EXPECT_EQ(usersys.users_sys_rec.us_uploads.get(), 4);
    EXPECT_EQ(usersys.users_sys_rec.us_downloads.get(), 13);
    EXPECT_EQ(usersys.users_sys_rec.us_bytes_today.get(), 1048576);
    EXPECT_EQ(usersys.users_sys_rec.us_bytes_down.get(), 0x04030201);
    EXPECT_EQ(usersys.users_sys_rec.us_bytes_up.get(), -1);
    EXPECT_EQ(usersys.users_sys_rec.us_messages.get(), std::int32_t(0x8000002A));
    // The handle is back at -1 after the load, so the file is not held open until the save.
    EXPECT_EQ(usersys.users_sys_handle, -1);
}

// The save writes over the first 258 bytes: the header marked, the changed
// counter, and nothing else differs; what follows stays on disk.
TEST_F(UsersSys, SaveChangesOnlyTheMarkAndTheChangedField) {
    // 300 bytes leave 42 behind the record, which the save must neither change nor cut off.
    const std::string original = users_file(300);
    dir.write("PCB/USERS.SYS", original);
    load_users_sys();
    usersys.users_sys_rec.us_bytes_today.set(-2048);
    save_users_sys();

    std::string expected = original;
    put(expected, test::users_sys_at::updated, "\x01");
    // -2048 is 0xFFFFF800, so the bytes on disk are 00 F8 FF FF.
    put(expected, test::users_sys_at::bytes_today, std::string("\x00\xF8\xFF\xFF", 4));
    EXPECT_EQ(dir.read("PCB/USERS.SYS"), expected);
}

// A write that fails leaves the file as it was (never the new counters
// under the old header, or the reverse), and the sysop is told; the run
// goes on.
TEST_F(UsersSys, FailedSaveLeavesTheFileAsItWasAndSaysSo) {
    struct row {
        const char* what;
        std::uint16_t code;
        const char* shown;
    };
    // A full disk gives only the program's own message; error 31 is first reported by the DOS
    // error line, then by the same message.
    const row rows[] = {
        {"a full disk", dos::err_disk_full, "USERS.SYS write error!\r\n"},
        {"an I/O error", dos::err_general_failure,
         " DOS error [31] on file [PCB\\users.sys] during [WRITE]\r\n"
         "USERS.SYS write error!\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string original = users_file(258);
        dir.write("PCB/USERS.SYS", original);
        load_users_sys();
        usersys.users_sys_rec.us_bytes_today.set(-2048);
        capture_console();
        // The error is armed after the file is written and loaded, so that it hits the save and
        // not the preparation.
        dos::inject_error(dos::service::write, r.code, 1);
        save_users_sys();
        EXPECT_EQ(dir.read("PCB/USERS.SYS"), original);
        EXPECT_EQ(pcbtest::console_text(), r.shown);
    }
}

TEST_F(UsersSys, ShortRecordIsReportedAndTheRunGoesOn) {
    // The sizes give a header with no record at all, a record cut after 60 bytes, and one that
    // lacks only its last byte.
    for (std::size_t size : {std::size_t(40), std::size_t(100), std::size_t(257)}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        reset_users_sys();
        const std::string original = test::full_range_pattern(size, 5);
        dir.write("PCB/USERS.SYS", original);
        capture_console();
        load_users_sys();
        EXPECT_EQ(pcbtest::console_text(), "USERS.SYS record read error!\r\n");
        const auto* rec = reinterpret_cast<const std::uint8_t*>(&usersys.users_sys_rec);
        // What was read is kept; what the file lacked is zero.
        for (std::size_t i = 0; i < sizeof usersys.users_sys_rec; ++i) {
            // Record byte i sits at file offset 40 + i. With 100 bytes, record bytes 0 to 59 come
            // from the file and the rest must be zero.
            const std::uint8_t want =
                40 + i < size ? static_cast<std::uint8_t>(original[40 + i]) : 0;
            ASSERT_EQ(rec[i], want) << "record byte " << i;
        }
    }
}

TEST_F(UsersSys, ShortHeaderEndsTheRunWithCodeZero) {
    // An empty file and one a single byte short of the 40-byte header.
    for (std::size_t size : {std::size_t(0), std::size_t(39)}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        dir.write("PCB/USERS.SYS", test::full_range_pattern(size, 1));
        // EXPECT_EXIT runs the call in a child process, so the loop survives the exit. The text is
        // a regular expression matched against stderr, hence the escaped dot.
        EXPECT_EXIT(load_users_sys(), ::testing::ExitedWithCode(0),
                    "USERS\\.SYS header read error!");
    }
}

TEST_F(UsersSys, MissingFileEndsTheRunWithCodeZero) {
    EXPECT_EXIT(load_users_sys(), ::testing::ExitedWithCode(0), "Can't open USERS\\.SYS!");
    EXPECT_EXIT(save_users_sys(), ::testing::ExitedWithCode(0), "Can't open USERS\\.SYS!");
    // The save does not create the file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("PCB")));
}

TEST_F(UsersSys, NameIsTheSystemDirectoryPlusUsersSys) {
    // The directory has no trailing backslash; the name function adds it.
    door.system_dir = "C:\\PCB";
    EXPECT_EQ(users_sys_name().str(), "C:\\PCB\\users.sys");
}

}  // namespace
