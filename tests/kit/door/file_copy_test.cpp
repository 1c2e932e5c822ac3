// The file copy through a DOS memory block (its buffer size and stop rule, no
// memory, a full disk, a failed read) and the move by rename or by copy and
// delete, which must never lose the source and stamps the moved file with
// the current date.
#include "kit/door/file_copy.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kit/display/file_fixture.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_types.h"

namespace {

using file_test::logged;

// n bytes in which each byte differs from its neighbours and no 256-byte
// stretch repeats the one before, so a lost, doubled or shifted block shows.
std::string pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + i / 256 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return s;
}

class CopyFile : public file_test::FileTest {
  protected:
    // Arena of exactly free_bytes in one free block (a control block of 16
    // bytes comes out of the arena's size).
    void set_free_memory(std::size_t free_bytes) {
        dos::reset_memory(free_bytes + 16);
        ASSERT_EQ(dos_maxavail(), free_bytes);
    }
    // Back-dates a file, so that a change of its date shows.
    void make_old(const std::string& rel) {
        std::filesystem::last_write_time(
            dir.file(rel),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
    }
    // Whether the file's date is within the last hour.
    bool is_current(const std::string& rel) {
        const auto age = std::filesystem::file_time_type::clock::now() -
                         std::filesystem::last_write_time(dir.file(rel));
        return age < std::chrono::hours(1);
    }
};

TEST_F(CopyFile, BufferSizeAndStopRule) {
    struct row {
        std::size_t free_bytes;  // largest free DOS block
        std::size_t length;      // of the source
        int reads;               // DOS reads the copy makes
    };
    // The buffer is 32768 bytes, or the free block less 2048 when that is
    // smaller. A source that is a multiple of the buffer ends on a read and
    // a write of nothing.
    const row rows[] = {
        {500 * 1024, 65536, 3},  {500 * 1024, 0, 1},     {500 * 1024, 1, 1},
        {500 * 1024, 32767, 1},  {500 * 1024, 32768, 2}, {500 * 1024, 32769, 2},
        {500 * 1024, 100000, 4}, {34816, 65536, 3},      {34800, 65536, 3},
        {2048 + 16, 100, 7},     {2048 + 992, 5000, 6},  {2048 + 1008, 5000, 5},
        {2048 + 1024, 5120, 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("free " + std::to_string(r.free_bytes) + ", length " +
                     std::to_string(r.length));
        set_free_memory(r.free_bytes);
        const std::string bytes = pattern(r.length, static_cast<int>(r.length));
        dir.write("SOURCE.DAT", bytes);
        const int reads = dos::call_count(dos::service::read);
        const int writes = dos::call_count(dos::service::write);
        EXPECT_TRUE(copy_file("SOURCE.DAT", "COPY.DAT"));
        EXPECT_EQ(dir.read("COPY.DAT"), bytes);
        EXPECT_EQ(dir.read("SOURCE.DAT"), bytes);
        EXPECT_EQ(dos::call_count(dos::service::read) - reads, r.reads);
        EXPECT_EQ(dos::call_count(dos::service::write) - writes, r.reads);
        // The buffer went back to DOS.
        EXPECT_EQ(dos_maxavail(), r.free_bytes);
    }
    EXPECT_EQ(shown, "");
    EXPECT_EQ(trace.text, "");
    EXPECT_EQ(caller_log(), "");
}

TEST_F(CopyFile, OverAnExistingFileAndAcrossDirectories) {
    dir.mkdir("FILES");
    dir.write("FILES/OLD.TXT", pattern(70000, 1));
    dir.write("NEW.TXT", "short\r\n");
    EXPECT_TRUE(copy_file("new.txt", "files\\old.txt"));
    EXPECT_EQ(dir.read("FILES/OLD.TXT"), "short\r\n");
    EXPECT_EQ(dir.read("NEW.TXT"), "short\r\n");
}

TEST_F(CopyFile, NoMemoryForTheBuffer) {
    // 2048 bytes or less free: nothing is left for the buffer. The
    // destination has been created, and stays, empty.
    for (std::size_t free_bytes : {std::size_t(2048), std::size_t(1024), std::size_t(16)}) {
        SCOPED_TRACE("free " + std::to_string(free_bytes));
        set_free_memory(free_bytes);
        shown.clear();
        dir.write("SOURCE.DAT", "some bytes");
        std::filesystem::remove(dir.file("CALLER"));
        EXPECT_FALSE(copy_file("SOURCE.DAT", "COPY.DAT"));
        EXPECT_EQ(shown, "Can't allocate COPY_FILE buffer!\r\n");
        EXPECT_EQ(caller_log(), logged("Can't allocate COPY_FILE buffer!"));
        ASSERT_TRUE(dir.exists("COPY.DAT"));
        EXPECT_EQ(dir.read("COPY.DAT"), "");
        EXPECT_EQ(dir.read("SOURCE.DAT"), "some bytes");
        // Both files were closed.
        EXPECT_FALSE(dos::remove("COPY.DAT").carry);
        EXPECT_FALSE(dos::remove("SOURCE.DAT").carry);
    }
}

TEST_F(CopyFile, MissingSourceOrUncreatableDestination) {
    EXPECT_FALSE(copy_file("NOSUCH.DAT", "COPY.DAT"));
    EXPECT_FALSE(dir.exists("COPY.DAT"));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(trace.text, "");

    dir.write("SOURCE.DAT", "some bytes");
    EXPECT_FALSE(copy_file("SOURCE.DAT", "NODIR\\COPY.DAT"));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(caller_log(), "");
    // Only the DOS layer's report of the failed create.
    EXPECT_EQ(trace.text,
              " DOS error [DIR NOT FOUND] on file [NODIR\\COPY.DAT] during [CREAT]\r\n");
    // The source was closed again.
    EXPECT_FALSE(dos::remove("SOURCE.DAT").carry);
}

// A disk that fills up during the copy: the host's file-size limit makes
// every write past it short, as a full disk does.
TEST_F(CopyFile, FullDiskDeletesThePartialCopy) {
    const std::string bytes = pattern(65536, 3);
    dir.write("SOURCE.DAT", bytes);
    const int writes = dos::call_count(dos::service::write);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool copied = copy_file("SOURCE.DAT", "COPY.DAT");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(copied);
    // The second write came back short, and the copy stopped there (the
    // third write is the caller-log entry).
    EXPECT_EQ(dos::call_count(dos::service::write) - writes, 2 + 1);
    EXPECT_FALSE(dir.exists("COPY.DAT"));
    EXPECT_EQ(dir.read("SOURCE.DAT"), bytes);
    EXPECT_EQ(shown, "Sorry, no disk space for COPY.DAT\r\n");
    EXPECT_EQ(caller_log(), logged("Sorry, no disk space for COPY.DAT"));
    // A short write is no DOS error.
    EXPECT_EQ(trace.text, "");
}

TEST_F(CopyFile, FailedWriteOrReadDeletesThePartialCopy) {
    struct row {
        dos::service service;  // that fails once
        const char* name;
        std::uint16_t code;
        int pass_first;  // calls of it that work before
        const char* message;
        const char* report;
        int writes;  // writes the copy made (the caller log takes one more)
    };
    // The reports name dos_file_name, the name last opened or created.
    const row rows[] = {
        {dos::service::write, "write", dos::err_general_failure, 0,
         "Sorry, no disk space for COPY.DAT", " DOS error [31] on file [COPY.DAT] during [WRITE]",
         1},
        {dos::service::write, "write", dos::err_write_fault, 1, "Sorry, no disk space for COPY.DAT",
         " DOS error [29] on file [COPY.DAT] during [WRITE]", 2},
        // Nothing is written after a failed read.
        {dos::service::read, "read", dos::err_read_fault, 0, "Sorry, can't read SOURCE.DAT",
         " DOS error [30] on file [COPY.DAT] during [READ]", 0},
        {dos::service::read, "read", dos::err_read_fault, 2, "Sorry, can't read SOURCE.DAT",
         " DOS error [30] on file [COPY.DAT] during [READ]", 2},
    };
    const std::string bytes = pattern(100000, 4);
    dir.write("SOURCE.DAT", bytes);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " fails after " + std::to_string(r.pass_first));
        shown.clear();
        trace.text.clear();
        std::filesystem::remove(dir.file("CALLER"));
        dir.write("COPY.DAT", "what was there before");
        const int writes = dos::call_count(dos::service::write);
        dos::inject_error(r.service, r.code, 1, r.pass_first);
        EXPECT_FALSE(copy_file("SOURCE.DAT", "COPY.DAT"));
        EXPECT_EQ(dos::call_count(dos::service::write) - writes, r.writes + 1);
        EXPECT_FALSE(dir.exists("COPY.DAT"));
        EXPECT_EQ(dir.read("SOURCE.DAT"), bytes);
        EXPECT_EQ(shown, std::string(r.message) + "\r\n");
        EXPECT_EQ(caller_log(), logged(r.message));
        EXPECT_EQ(trace.text, std::string(r.report) + "\r\n");
    }
}

TEST_F(CopyFile, TheSameFileUnderTwoNames) {
    // The copy must not empty its own source: DOS refuses to create a file
    // that is open (sharing violation), so the copy fails and so does the
    // move, which then keeps its source.
    dir.write("SOURCE.DAT", "keep me");
    EXPECT_FALSE(copy_file("SOURCE.DAT", "source.dat"));
    EXPECT_EQ(dir.read("SOURCE.DAT"), "keep me");
    move_file("SOURCE.DAT", "Source.Dat");
    EXPECT_EQ(dir.read("SOURCE.DAT"), "keep me");
    EXPECT_EQ(trace.text,
              " DOS error [32] on file [source.dat] during [CREAT]\r\n"
              " DOS error [32] on file [Source.Dat] during [CREAT]\r\n");
    EXPECT_EQ(shown, "");
}

// ---- move_file ----

using MoveFile = CopyFile;

TEST_F(MoveFile, ByRenameAcrossDirectories) {
    dir.mkdir("NODE");
    dir.mkdir("DONE");
    dir.write("NODE/EVENT.SYS", "@ECHO THE EVENT\r\n");
    make_old("NODE/EVENT.SYS");
    const int creates = dos::call_count(dos::service::create);
    move_file("NODE\\EVENT.SYS", "DONE\\EVENT.BAT");
    EXPECT_FALSE(dir.exists("NODE/EVENT.SYS"));
    EXPECT_EQ(dir.read("DONE/EVENT.BAT"), "@ECHO THE EVENT\r\n");
    // Renamed, not copied; and dated now.
    EXPECT_EQ(dos::call_count(dos::service::create), creates);
    EXPECT_TRUE(is_current("DONE/EVENT.BAT"));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(trace.text, "");
}

TEST_F(MoveFile, AnEmptyFileIsRenamedAndKeepsItsDate) {
    dir.write("EMPTY.SYS", "");
    make_old("EMPTY.SYS");
    move_file("EMPTY.SYS", "EMPTY.BAT");
    EXPECT_FALSE(dir.exists("EMPTY.SYS"));
    EXPECT_EQ(dir.read("EMPTY.BAT"), "");
    EXPECT_FALSE(is_current("EMPTY.BAT"));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(trace.text, "");
}

TEST_F(MoveFile, AReadOnlyFileIsRenamedAndKeepsItsDate) {
    dir.write("EVENT.SYS", "@ECHO THE EVENT\r\n");
    make_old("EVENT.SYS");
    std::filesystem::permissions(dir.file("EVENT.SYS"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
    move_file("EVENT.SYS", "EVENT.BAT");
    EXPECT_FALSE(dir.exists("EVENT.SYS"));
    EXPECT_EQ(dir.read("EVENT.BAT"), "@ECHO THE EVENT\r\n");
    EXPECT_FALSE(is_current("EVENT.BAT"));
    // No refused open, no report, no pause.
    EXPECT_EQ(trace.text, "");
    EXPECT_EQ(clock.idled_ms(), 0);
}

TEST_F(MoveFile, ByCopyWhenTheDestinationExistsOrIsOnAnotherDrive) {
    dir.mkdir("OTHER");
    dos::setenv("KESTREL_DRIVE_Q", dir.file("OTHER"));
    struct row {
        const char* label;
        const char* to;       // DOS name
        const char* to_host;  // relative to dir
        bool exists_before;
    };
    const row rows[] = {
        {"destination exists", "EVENT.BAT", "EVENT.BAT", true},
        {"another drive", "Q:\\EVENT.BAT", "OTHER/EVENT.BAT", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string bytes = pattern(40000, 5);
        dir.write("EVENT.SYS", bytes);
        make_old("EVENT.SYS");
        if (r.exists_before) {
            dir.write(r.to_host, "the event of last week, which is longer than this one");
            make_old(r.to_host);
        }
        const int creates = dos::call_count(dos::service::create);
        move_file("EVENT.SYS", r.to);
        EXPECT_EQ(dos::call_count(dos::service::create) - creates, 1);
        EXPECT_FALSE(dir.exists("EVENT.SYS"));
        EXPECT_EQ(dir.read(r.to_host), bytes);
        EXPECT_TRUE(is_current(r.to_host));
    }
    dos::unsetenv("KESTREL_DRIVE_Q");
    EXPECT_EQ(shown, "");
    EXPECT_EQ(trace.text, "");
}

TEST_F(MoveFile, AFailedCopyKeepsTheSource) {
    dir.write("EVENT.SYS", "@ECHO THE EVENT\r\n");
    dir.write("EVENT.BAT", "old");
    dos::inject_error(dos::service::write, dos::err_disk_full, 1);
    move_file("EVENT.SYS", "EVENT.BAT");
    EXPECT_EQ(dir.read("EVENT.SYS"), "@ECHO THE EVENT\r\n");
    EXPECT_FALSE(dir.exists("EVENT.BAT"));
    EXPECT_EQ(shown, "Sorry, no disk space for EVENT.BAT\r\n");

    // No memory for the copy: the source stays, beside the empty copy.
    shown.clear();
    dir.write("EVENT.BAT", "old");
    set_free_memory(2048);
    move_file("EVENT.SYS", "EVENT.BAT");
    EXPECT_EQ(dir.read("EVENT.SYS"), "@ECHO THE EVENT\r\n");
    EXPECT_EQ(dir.read("EVENT.BAT"), "");
    EXPECT_EQ(shown, "Can't allocate COPY_FILE buffer!\r\n");
}

TEST_F(MoveFile, NoSourceDoesNothing) {
    dir.write("EVENT.BAT", "old");
    move_file("EVENT.SYS", "EVENT.BAT");
    EXPECT_EQ(dir.read("EVENT.BAT"), "old");
    EXPECT_EQ(shown, "");
    EXPECT_EQ(trace.text, "");
    EXPECT_EQ(caller_log(), "");
}

}  // namespace
