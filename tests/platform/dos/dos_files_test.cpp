/*
 * Exercises the DOS file services on real host files and pins down the handle, error code or
 * attribute each call gives back. Most tests build a small tree in a temporary directory through
 * the host, call the services with DOS spellings, then look at the host tree again to see what
 * really changed. A result carries its failure in the carry flag, and ax then holds the error code
 * instead of the handle or count, so a bare check of ax against a small number is usually a check
 * of the error. Handles, cached directory listings, the current directory and the drive variables
 * are state of the whole process, which is why the fixture resets them around each test. Sharing
 * and locking are also checked from child processes, whose exit codes carry the answer back.
 */
#include "platform/dos/dos_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "support/temp_dir.h"
#include "tests/platform/clean_machine.h"

namespace fs = std::filesystem;

namespace {

// Opens for reading and denies nothing to others, so one file can be opened many times over with
// this mode, as the test that fills the handle table does.
constexpr std::uint8_t deny_none_read = dos::open_mode(dos::access_read, dos::share_deny_none);

// Makes one temporary directory both the current directory and the root of drive D, so "A.DAT" and
// "D:\A.DAT" name the same file in a test. Tests that move the current directory or change the
// tree behind the DOS layer have to drop the cached names themselves.
class DosFiles : public platformtest::clean_machine {
  protected:
    // The base class is set up first, and the cached names are dropped last: listings read before
    // the drive variable and the current directory changed would describe some other directory.
    void SetUp() override {
        clean_machine::SetUp();
        // Whether the variable existed is kept apart from its value, since an unset variable and
        // an empty one could not be told apart by the string alone.
        had_drive_d = dos::env_exists("KESTREL_DRIVE_D");
        old_drive_d = dos::getenv("KESTREL_DRIVE_D");
        dos::setenv("KESTREL_DRIVE_D", t.path());
        fs::current_path(t.path());
        dos::names_forget_all();
    }
    // Resets the handle table before anything else, which covers the handles that several tests
    // leave open, then drops names that point into this test's directory and puts the drive
    // variable back as it was found, unset if it was unset.
    void TearDown() override {
        dos::reset_files();
        dos::names_forget_all();
        if (had_drive_d) {
            dos::setenv("KESTREL_DRIVE_D", old_drive_d);
        } else {
            dos::unsetenv("KESTREL_DRIVE_D");
        }
    }

    // Takes the write bits from owner, group and others. The argument is a host path relative to
    // the temporary directory, so its case must match the file as written, unlike the DOS names
    // used elsewhere.
    void read_only(const std::string& rel) {
        fs::permissions(t.file(rel),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    // Members are destroyed in reverse order, so cwd goes before t: the guard is finished while
    // the temporary directory object still exists.
    test::temp_dir t;
    test::cwd_guard cwd;
    bool had_drive_d = false;
    std::string old_drive_d;
};

// Reads from the handle's present position, not from the start, so a test that has just written
// must seek back first. An error ends the loop just as the end of the file does, and what was read
// up to then is returned.
std::string read_all(std::uint16_t h) {
    std::string out;
    // Small on purpose in effect: a text longer than seven bytes needs several reads, so the
    // handle's position has to advance between them. "records" fills the buffer once, and a second
    // read of 0 bytes ends the loop.
    char buf[7];
    for (;;) {
        dos::result r = dos::read(h, buf, sizeof buf);
        if (r.carry || r.ax == 0) return out;
        out.append(buf, r.ax);
    }
}

// A plain TEST, since the mapping is a pure function of the number and needs no directory or
// drive.
TEST(DosErrors, HostErrorsBecomeDosCodes) {
    struct errno_case {
        int host;
        std::uint16_t dos;
    };
    // Several host errors fold into one DOS code, as EACCES, EPERM, EISDIR and ENOTEMPTY all give
    // 5. The last cases fix the fallback: a real errno with no counterpart (EDOM, ECHILD), zero, a
    // negative number and one far out of range all give 31.
    const errno_case cases[] = {
        {ENOENT, 2},  {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},     {EMFILE, 4},  {ENFILE, 4},
        {EACCES, 5},  {EPERM, 5},    {EISDIR, 5},       {ENOTEMPTY, 5}, {EROFS, 19},  {EBADF, 6},
        {ENOMEM, 8},  {EEXIST, 80},  {EXDEV, 17},       {ENOSPC, 39},   {EDQUOT, 39}, {EIO, 31},
        {EBUSY, 32},  {ETXTBSY, 32}, {EAGAIN, 33},      {ESPIPE, 25},   {EINVAL, 1},  {ENXIO, 21},
        {ENOLCK, 36}, {EDOM, 31},    {ECHILD, 31},      {0, 31},        {-1, 31},     {100000, 31},
    };
    for (const errno_case& c : cases) {
        SCOPED_TRACE(std::string("errno ") + std::to_string(c.host) + " " + std::strerror(c.host));
        EXPECT_EQ(dos::dos_error_from_host(c.host), c.dos);
    }
}

TEST_F(DosFiles, FilesGetHandlesFromFiveUpToTheTablesEnd) {
    t.write("A.DAT", "a");
    std::vector<std::uint16_t> got;
    // Handles 0 to 4 belong to the standard devices, so fifteen opens take 5 to 19 and fill a
    // table of twenty.
    for (int i = 0; i < 15; ++i) {
        dos::result r = dos::open("A.DAT", deny_none_read);
        ASSERT_FALSE(r.carry) << "open " << i << ": error " << r.ax;
        got.push_back(r.ax);
    }
    EXPECT_EQ(got.front(), 5);
    EXPECT_EQ(got.back(), 19);
    // The sixteenth open finds no slot and gets error 4, "too many open files". Creating a file
    // meets the same limit.
    dos::result r = dos::open("A.DAT", deny_none_read);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 4);
    EXPECT_EQ(dos::create("B.DAT", 0).ax, 4);

    // The lowest free handle is reused.
    EXPECT_FALSE(dos::close(7).carry);
    // With the other slots still taken, 7 is the one handle that can come back.
    r = dos::open("A.DAT", deny_none_read);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 7);
}

// Runs each mode and name as a separate open, and closes what opened so that no case is refused
// because of the one before it.
TEST_F(DosFiles, OpenChecksModeAndName) {
    t.write("Data/FILE.DAT", "x");
    t.mkdir("Data/Sub");
    t.write("Data/ro.dat", "r");
    read_only("Data/ro.dat");
    struct open_case {
        const char* name;
        std::uint8_t mode;
        std::uint16_t error;  // 0: opens
    };
    // The low three bits of the mode are the access and bits 4 to 6 the sharing. Access stops at
    // 2, so 0x03 and 0x07 give 12; sharing stops at 4, so 0x50 (5) and 0x70 (7) give 12 too. A
    // missing file is 2 but a missing directory on the way is 3, and a directory itself is 5.
    // Wildcards are not expanded: "*.DAT" is 2 although two files would match.
    const open_case cases[] = {
        {"DATA\\FILE.DAT", 0x00, 0},
        {"DATA\\FILE.DAT", 0x01, 0},
        {"DATA\\FILE.DAT", 0x02, 0},
        {"DATA\\FILE.DAT", 0x42, 0},
        {"DATA\\FILE.DAT", 0x80 | 0x40, 0},  // the inheritance bit changes nothing here
        {"DATA\\FILE.DAT", 0x03, 12},
        {"DATA\\FILE.DAT", 0x07, 12},
        {"DATA\\FILE.DAT", 0x50, 12},
        {"DATA\\FILE.DAT", 0x70, 12},
        {"DATA\\MISSING.DAT", 0x00, 2},
        {"NOPE\\FILE.DAT", 0x00, 3},
        {"DATA\\SUB", 0x00, 5},
        {"DATA", 0x40, 5},
        {"DATA\\RO.DAT", 0x40, 0},
        {"DATA\\RO.DAT", 0x41, 5},
        {"DATA\\RO.DAT", 0x42, 5},
        {"DATA\\*.DAT", 0x40, 2},
        {"DATA\\FILE.?AT", 0x40, 2},
        {"Q:\\FILE.DAT", 0x40, 15},
    };
    // Drive Q must have no directory behind it for the last case to give 15, whatever the
    // environment the tests were started in.
    dos::unsetenv("KESTREL_DRIVE_Q");
    for (const open_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        dos::result r = dos::open(c.name, c.mode);
        EXPECT_EQ(r.carry, c.error != 0);
        if (c.error != 0) {
            EXPECT_EQ(r.ax, c.error);
        } else {
            EXPECT_GE(r.ax, 5);
            // Only a successful open is closed. After a failure ax is an error code, and closing 5
            // as if it were a handle could hit a real one.
            dos::close(r.ax);
        }
    }
    EXPECT_FALSE(t.exists("Data/MISSING.DAT"));  // open never creates
}

// Opens a file twice within one process and checks that the second open is weighed against the
// first in both directions: what the first denies, and what the second would deny to the first.
TEST_F(DosFiles, SharingModesOfThisProcess) {
    t.write("SHARED.DAT", "shared");
    t.write("RO.DAT", "read-only");
    read_only("RO.DAT");
    constexpr std::uint8_t R = dos::access_read, W = dos::access_write, RW = dos::access_read_write;
    constexpr std::uint8_t compat = dos::share_compat, all = dos::share_deny_all,
                           dw = dos::share_deny_write, dr = dos::share_deny_read,
                           none = dos::share_deny_none;
    struct share_case {
        const char* file;
        std::uint8_t first, second;
        bool allowed;
    };
    // Take "dw | R" then "none | W": the first denies writing and the second wants to write, so it
    // is refused. Turned round, "none | W" then "dw | R" is refused as well, because the second
    // would deny what the first already does. Compatibility mode mixes with itself but not with
    // the other modes, apart from the read-only file below.
    const share_case cases[] = {
        {"SHARED.DAT", none | R, none | RW, true},
        {"SHARED.DAT", none | RW, none | RW, true},
        {"SHARED.DAT", all | R, none | R, false},
        {"SHARED.DAT", none | R, all | R, false},
        {"SHARED.DAT", dw | R, dw | R, true},
        {"SHARED.DAT", dw | R, none | R, true},
        {"SHARED.DAT", dw | R, none | W, false},
        {"SHARED.DAT", none | W, dw | R, false},
        {"SHARED.DAT", dr | W, none | W, true},
        {"SHARED.DAT", dr | W, none | R, false},
        {"SHARED.DAT", none | R, dr | W, false},
        {"SHARED.DAT", compat | RW, compat | RW, true},
        {"SHARED.DAT", compat | R, none | R, false},
        {"SHARED.DAT", none | R, compat | R, false},
        // Reading a read-only file in compatibility mode counts as deny-write.
        {"RO.DAT", compat | R, none | R, true},
        {"RO.DAT", none | R, compat | R, true},
        {"RO.DAT", compat | R, dr | R, false},
    };
    for (const share_case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " first " + std::to_string(c.first) + " then " +
                     std::to_string(c.second));
        dos::result a = dos::open(c.file, c.first);
        ASSERT_FALSE(a.carry) << a.ax;
        dos::result b = dos::open(c.file, c.second);
        EXPECT_EQ(b.carry, !c.allowed);
        if (b.carry) {
            // A clash between opens is 32, the sharing violation, and not the 5 that permissions
            // give.
            EXPECT_EQ(b.ax, 32);
        } else {
            dos::close(b.ax);
        }
        dos::close(a.ax);
        // Once the first is closed, nothing stands in the way.
        b = dos::open(c.file, c.second);
        EXPECT_FALSE(b.carry);
        dos::close(b.ax);
    }

    // Create, remove and rename respect an open handle too.
    dos::result a = dos::open("SHARED.DAT", all | R);
    EXPECT_EQ(dos::create("shared.dat", 0).ax, 32);
    // The other spelling in the create names the same file. Its contents are still there, so the
    // refusal came before the truncation.
    EXPECT_EQ(t.read("SHARED.DAT"), "shared");
    EXPECT_EQ(dos::remove("SHARED.DAT").ax, 32);
    EXPECT_EQ(dos::rename("SHARED.DAT", "OTHER.DAT").ax, 32);
    dos::close(a.ax);
}

// EXPECT_EXIT runs its statement in a child process, and the child passes the DOS error back as
// its exit code, 0 meaning that the open succeeded.
TEST_F(DosFiles, DenyModesReachOtherProcesses) {
    t.write("NODE.DAT", "n");
    dos::result mine =
        dos::open("NODE.DAT", dos::open_mode(dos::access_read, dos::share_deny_write));
    ASSERT_FALSE(mine.carry);
    // The child forgets this process's handle table (its copies of the host
    // files close, the parent's opens stay), so only what other processes
    // can see of the open stands in its way.
    auto try_open = [](std::uint8_t mode) {
        dos::reset_files();
        dos::result r = dos::open("NODE.DAT", mode);
        std::exit(r.carry ? r.ax : 0);
    };
    // This process reads and denies writing. An open for read and write collides with the denial,
    // one that denies all collides with the reading, and a plain read that denies nothing gets
    // through.
    EXPECT_EXIT(try_open(dos::open_mode(dos::access_read_write, dos::share_deny_none)),
                testing::ExitedWithCode(32), "");
    EXPECT_EXIT(try_open(dos::open_mode(dos::access_read, dos::share_deny_all)),
                testing::ExitedWithCode(32), "");
    EXPECT_EXIT(try_open(dos::open_mode(dos::access_read, dos::share_deny_none)),
                testing::ExitedWithCode(0), "");
    // Deleting asks for no access mode, yet it is refused while another process has the file open.
    EXPECT_EXIT(
        {
            dos::reset_files();
            std::exit(dos::remove("NODE.DAT").ax);
        },
        testing::ExitedWithCode(32), "");
    dos::close(mine.ax);
    // The very open that was refused above now succeeds, so the marks other processes see go away
    // with the handle.
    EXPECT_EXIT(try_open(dos::open_mode(dos::access_read_write, dos::share_deny_none)),
                testing::ExitedWithCode(0), "");
}

// The host joins neighbouring marks of one open into one lock (reads and
// writes of a read/write open, the two denials of deny-all): another
// process still sees each of them.
TEST_F(DosFiles, EveryModeReachesOtherProcesses) {
    t.write("NODE.DAT", "n");
    constexpr std::uint8_t R = dos::access_read, W = dos::access_write, RW = dos::access_read_write;
    constexpr std::uint8_t all = dos::share_deny_all, dw = dos::share_deny_write,
                           dr = dos::share_deny_read, none = dos::share_deny_none;
    // Compatibility mode has no case here. The pairs work as they do within one process: {dw | RW,
    // dw | R} is 32 because the other side denies writing to an open that writes, while {dw | RW,
    // none | R} is 0 because reading is not denied.
    const struct {
        std::uint8_t mine;
        int theirs;  // an open mode, or -1 for a delete
        int answer;  // what the other process gets: 0 or the DOS error
    } cases[] = {
        {none | RW, dw | R, 32}, {none | RW, dr | R, 32}, {none | RW, none | RW, 0},
        {none | RW, -1, 32},     {all | R, none | R, 32}, {all | R, none | W, 32},
        {dr | W, none | R, 32},  {dr | W, none | W, 0},   {dw | RW, dw | R, 32},
        {dw | RW, none | R, 0},  {dw | RW, none | W, 32}, {none | R, all | R, 32},
        {none | W, dw | R, 32},  {none | W, -1, 32},      {dw | R, dw | R, 0},
    };
    // Each case once as the name's first look-up, and once through the
    // listing of its directory (where a writer's descriptor reads as well,
    // to hold its own marks: the handle still does not read).
    for (const bool listed : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("mine " + std::to_string(c.mine) + ", theirs " + std::to_string(c.theirs) +
                         (listed ? ", listed" : ""));
            // Without this the listing read in an earlier round would still be there, and the
            // unlisted round would not be a first look-up.
            dos::names_forget_all();
            if (listed) {
                // The look-up reads the directory's listing, so the open below starts from a
                // cached name.
                ASSERT_TRUE(dos::map_name("node.dat").exists);
            }
            dos::result mine = dos::open("NODE.DAT", c.mine);
            ASSERT_FALSE(mine.carry);
            char byte;
            // The low three bits are the access. A write-only handle must answer 5 to a read even
            // where the host descriptor underneath could read.
            if ((c.mine & 7) == W) {
                EXPECT_EQ(dos::read(mine.ax, &byte, 1).ax, 5);
            }
            EXPECT_EXIT(
                {
                    dos::reset_files();
                    const dos::result r = c.theirs < 0
                                              ? dos::remove("NODE.DAT")
                                              : dos::open("NODE.DAT", std::uint8_t(c.theirs));
                    std::exit(r.carry ? r.ax : 0);
                },
                testing::ExitedWithCode(c.answer), "");
            dos::close(mine.ax);
            // The deletes in the table are all meant to be refused. Should one succeed, the
            // remaining cases would have no file to open, so the test stops here.
            ASSERT_TRUE(t.exists("NODE.DAT"));
        }
    }
    // A file its owner may write but not read is opened for writing as
    // asked, and goes unmarked as before (no descriptor of it can read).
    if (geteuid() != 0) {
        t.write("WONLY.DAT", "w");
        ASSERT_EQ(chmod(t.file("WONLY.DAT").c_str(), 0200), 0);
        ASSERT_TRUE(dos::map_name("wonly.dat").exists);
        const dos::result w = dos::open("WONLY.DAT", none | W);
        ASSERT_FALSE(w.carry) << w.ax;
        EXPECT_EQ(dos::write(w.ax, "x", 1).ax, 1);
        dos::close(w.ax);
    }
}

// Creating covers three outcomes: an existing file is emptied in place, a new one is made, and a
// name that cannot be created leaves the disk as it was.
TEST_F(DosFiles, CreateTruncatesOrMakesAFile) {
    t.write("OLD.DAT", "old contents");
    t.write("KEEP.DAT", "keep");
    read_only("KEEP.DAT");
    t.mkdir("DIR");

    dos::result r = dos::create("old.dat", 0);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(t.read("OLD.DAT"), "");
    // The host distinguishes case. Had the name been taken as typed, a second file "old.dat" would
    // now lie beside OLD.DAT.
    EXPECT_FALSE(t.exists("old.dat"));
    // Read/write access.
    EXPECT_EQ(dos::write(r.ax, "new", 3).ax, 3);
    // The write left the position at 3, so without this seek the read would start at the end and
    // return nothing.
    EXPECT_FALSE(dos::lseek(r.ax, 0, 0).carry);
    EXPECT_EQ(read_all(r.ax), "new");
    dos::close(r.ax);

    r = dos::create("NEW.DAT", dos::attr_read_only);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(dos::write(r.ax, "x", 1).ax, 1);  // the handle writes, the file stays read-only
    dos::close(r.ax);
    EXPECT_EQ(fs::status(t.file("NEW.DAT")).permissions() & fs::perms::owner_write,
              fs::perms::none);

    // A read-only file and a directory are both refused with 5, and KEEP.DAT is not emptied on the
    // way to the error. A wildcard is 3 here, where open answers 2, and a volume label cannot be
    // made as a file.
    EXPECT_EQ(dos::create("KEEP.DAT", 0).ax, 5);
    EXPECT_EQ(t.read("KEEP.DAT"), "keep");
    EXPECT_EQ(dos::create("DIR", 0).ax, 5);
    EXPECT_EQ(dos::create("NOPE\\X.DAT", 0).ax, 3);
    EXPECT_EQ(dos::create("X?.DAT", 0).ax, 3);
    EXPECT_EQ(dos::create("LABEL", dos::attr_volume).ax, 5);
}

// Follows one handle through writes, seeks and reads, with each expected position resting on the
// one before, so the order of the steps matters.
TEST_F(DosFiles, ReadWriteAndSeek) {
    dos::result r = dos::create("REC.DAT", 0);
    ASSERT_FALSE(r.carry);
    std::uint16_t h = r.ax;
    EXPECT_EQ(dos::write(h, "0123456789", 10).ax, 10);

    // Origin 2 counts from the end: 10 bytes and an offset of -2 give position 8.
    r = dos::lseek(h, -2, 2);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.dx_ax(), 8u);
    char buf[16] = {};
    // Asking for 16 bytes with only two left is a short read and not an error. The next read
    // returns 0 with carry clear, which is how the end of the file is told.
    r = dos::read(h, buf, sizeof buf);
    EXPECT_EQ(r.ax, 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    r = dos::read(h, buf, sizeof buf);  // end of file
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(dos::read(h, buf, 0).ax, 0);

    r = dos::lseek(h, 3, 0);
    EXPECT_EQ(r.dx_ax(), 3u);
    // Origin 1 counts from the present position, so 3 + 2 is 5. The seek by -6 that follows would
    // land on -1; it is refused with 25 and must leave the position at 5.
    r = dos::lseek(h, 2, 1);
    EXPECT_EQ(r.dx_ax(), 5u);
    r = dos::lseek(h, -6, 1);  // before the start
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 25);
    EXPECT_EQ(dos::lseek(h, 0, 1).dx_ax(), 5u);  // the position stayed
    // Origins run from 0 to 2, and any other is an invalid function, error 1.
    EXPECT_EQ(dos::lseek(h, 0, 3).ax, 1);
    // DX:AX carries the high word; from the start the offset is unsigned.
    r = dos::lseek(h, 0x12345, 0);
    EXPECT_EQ(r.ax, 0x2345);
    EXPECT_EQ(r.dx, 0x0001);
    // As a signed number this offset is negative. From the start it has to be taken as 2415919104,
    // past the 2 GB mark, and not refused as lying before the file.
    r = dos::lseek(h, std::int32_t(0x90000000u), 0);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.dx_ax(), 0x90000000u);

    // A write of nothing sets the end of the file at the position.
    dos::lseek(h, 4, 0);
    r = dos::write(h, "", 0);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(fs::file_size(t.file("REC.DAT")), 4u);
    // The same call past the end makes the file longer: from 4 to 6 bytes, the two new ones zero.
    // The pointer may be null, since no byte is read through it.
    dos::lseek(h, 6, 0);
    dos::write(h, nullptr, 0);
    // The length is given because the text holds zero bytes; without it the string would end after
    // "0123".
    EXPECT_EQ(t.read("REC.DAT"), std::string("0123\0\0", 6));
    dos::close(h);

    t.write("IN.DAT", "abc");
    std::uint16_t in =
        dos::open("IN.DAT", dos::open_mode(dos::access_read, dos::share_deny_none)).ax;
    EXPECT_EQ(dos::write(in, "x", 1).ax, 5);
    std::uint16_t out =
        dos::open("IN.DAT", dos::open_mode(dos::access_write, dos::share_deny_none)).ax;
    EXPECT_EQ(dos::read(out, buf, 1).ax, 5);
    EXPECT_EQ(dos::write(out, "X", 1).ax, 1);
    // The refused write did not move this handle, so it still reads from the start, and it sees
    // the byte written through the other one.
    EXPECT_EQ(read_all(in), "Xbc");
}

// Each handle of a file has its own position, which reads and writes
// move and a seek sets: another handle's reads and writes, and the file
// growing under it, leave it where it is. A pipe has no position: its
// bytes come in order and a seek is the host's error.
TEST_F(DosFiles, EachHandleKeepsItsOwnPosition) {
    t.write("POS.DAT", "abcdefgh");
    const std::uint8_t rw = dos::open_mode(dos::access_read_write, dos::share_deny_none);
    const std::uint16_t a = dos::open("POS.DAT", rw).ax;
    const std::uint16_t b = dos::open("POS.DAT", rw).ax;
    char buf[8] = {};
    EXPECT_EQ(dos::read(a, buf, 3).ax, 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // From 6 the three bytes replace "gh" and add one more, so the file grows from 8 bytes to 9
    // while the other handle stays at 3.
    EXPECT_EQ(dos::lseek(b, 6, 0).dx_ax(), 6u);
    EXPECT_EQ(dos::write(b, "XYZ", 3).ax, 3);  // past the old end
    EXPECT_EQ(dos::lseek(a, 0, 1).dx_ax(), 3u);
    EXPECT_EQ(dos::read(a, buf, 2).ax, 2);
    EXPECT_EQ(std::string(buf, 2), "de");
    EXPECT_EQ(dos::lseek(b, 0, 1).dx_ax(), 9u);
    EXPECT_EQ(dos::lseek(a, 0, 2).dx_ax(), 9u);  // the end b made
    // Seeking past the end changes nothing by itself. The write at 12 makes the file 13 bytes long
    // and leaves bytes 9 to 11 as zeros.
    EXPECT_EQ(dos::lseek(b, 12, 0).dx_ax(), 12u);
    EXPECT_EQ(dos::write(b, "!", 1).ax, 1);
    EXPECT_EQ(t.read("POS.DAT"), std::string("abcdefXYZ\0\0\0!", 13));
    // The seek to the end left this handle at 9, so -6 brings it to 3. Eight bytes from there are
    // "def", "XYZ" and two of the three zeros.
    EXPECT_EQ(dos::lseek(a, -6, 1).dx_ax(), 3u);
    EXPECT_EQ(dos::read(a, buf, 8).ax, 8);
    EXPECT_EQ(std::string(buf, 8), "defXYZ" + std::string(2, '\0'));
    dos::close(a);
    dos::close(b);

    ASSERT_EQ(::mkfifo(t.file("PIPE").c_str(), 0600), 0);
    // Opened for both reading and writing so that the pipe has a writer for the whole test:
    // opening a pipe for reading alone would otherwise wait for one. The bytes are put in first,
    // so the reads below do not wait either.
    const int writer = ::open(t.file("PIPE").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "12345", 5), 5);
    const dos::result p = dos::open("PIPE", dos::open_mode(dos::access_read, dos::share_deny_none));
    ASSERT_FALSE(p.carry) << p.ax;
    EXPECT_EQ(dos::read(p.ax, buf, 2).ax, 2);
    EXPECT_EQ(dos::read(p.ax, buf + 2, 3).ax, 3);
    EXPECT_EQ(std::string(buf, 5), "12345");
    const dos::result seek = dos::lseek(p.ax, 0, 0);
    EXPECT_TRUE(seek.carry);
    dos::close(p.ax);
    ::close(writer);
}

// Handles 5 and 19 are the first and last slots for files, here unopened; 20 is the first number
// past the table and 0xFFFF the largest a handle can be. An empty slot and a number out of range
// must give the same error 6.
TEST_F(DosFiles, BadHandles) {
    char buf[4];
    for (std::uint16_t h :
         {std::uint16_t(5), std::uint16_t(19), std::uint16_t(20), std::uint16_t(0xFFFF)}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(dos::read(h, buf, 1).ax, 6);
        EXPECT_EQ(dos::write(h, "x", 1).ax, 6);
        EXPECT_EQ(dos::lseek(h, 0, 0).ax, 6);
        EXPECT_EQ(dos::close(h).ax, 6);
        EXPECT_EQ(dos::host_fd(h), -1);
    }
    t.write("A.DAT", "a");
    std::uint16_t h = dos::open("A.DAT", deny_none_read).ax;
    EXPECT_GE(dos::host_fd(h), 0);
    dos::close(h);
    // A handle is gone after its first close, so closing it again is an error and does not pass
    // quietly.
    EXPECT_EQ(dos::close(h).ax, 6);
    // Standard output is a device and not a file, so there is no host descriptor to hand out for
    // it.
    EXPECT_EQ(dos::host_fd(1), -1);
}

// Collects what capture receives. It outlives a single test, so a test that uses it has to clear
// it first.
std::string console_out;
void capture(const char* bytes, std::size_t count) {
    console_out.append(bytes, count);
}
// Gives at most max characters and starts from the beginning on each call, since it keeps no note
// of what it has handed out. A read of 3 gets "typ", and another would get "typ" again.
std::size_t typed(char* bytes, std::size_t max) {
    const std::string keys = "typed";
    std::size_t n = std::min(max, keys.size());
    keys.copy(bytes, n);
    return n;
}

// The order matters: the console text builds up across the steps, and the input is read once
// before a reader is installed and once after.
TEST_F(DosFiles, StandardDevicesAndDeviceNames) {
    console_out.clear();
    dos::set_console_writer(capture);
    EXPECT_EQ(dos::write(1, "out ", 4).ax, 4);
    EXPECT_EQ(dos::write(2, "err ", 4).ax, 4);
    // Writes to handles 3 and 4 are accepted in full, but only handles 1 and 2 reach the console.
    EXPECT_EQ(dos::write(3, "aux", 3).ax, 3);
    EXPECT_EQ(dos::write(4, "prn", 3).ax, 3);
    EXPECT_EQ(console_out, "out err ");

    char buf[8];
    dos::result r = dos::read(0, buf, sizeof buf);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);  // no reader: end of file
    dos::set_console_reader(typed);
    r = dos::read(0, buf, 3);
    EXPECT_EQ(std::string(buf, r.ax), "typ");

    // DOS's device names, in any directory and with any extension.
    std::uint16_t nul = dos::create("nul.txt", 0).ax;
    EXPECT_EQ(dos::write(nul, "gone", 4).ax, 4);
    EXPECT_EQ(dos::read(nul, buf, 4).ax, 0);
    std::uint16_t con = dos::open("D:\\CON", dos::access_write).ax;
    EXPECT_EQ(dos::write(con, "con", 3).ax, 3);
    EXPECT_EQ(console_out, "out err con");
    EXPECT_FALSE(t.exists("nul.txt"));
    // A device name does not excuse a missing directory: the path is still checked and gives 3.
    EXPECT_EQ(dos::open("NOPE\\NUL", dos::access_write).ax, 3);

    // A closed standard handle is free for a file.
    dos::close(3);
    t.write("A.DAT", "a");
    EXPECT_EQ(dos::open("A.DAT", deny_none_read).ax, 3);
}

TEST_F(DosFiles, RemoveAndRename) {
    t.write("Node/GONE.DAT", "g");
    t.write("Node/RO.DAT", "r");
    read_only("Node/RO.DAT");
    t.write("Node/Old.Name", "o");
    t.write("Node/TAKEN.DAT", "t");
    t.mkdir("Node/Sub");
    t.mkdir("Other");
    // Leaves drive Q without a directory, for the rename below that expects 15.
    dos::unsetenv("KESTREL_DRIVE_Q");

    // The steps depend on each other: a second delete of the same file is 2, and the file moved to
    // OTHER below is the source of the renames after it.
    EXPECT_FALSE(dos::remove("node\\gone.dat").carry);
    EXPECT_FALSE(t.exists("Node/GONE.DAT"));
    EXPECT_EQ(dos::remove("NODE\\GONE.DAT").ax, 2);
    EXPECT_EQ(dos::remove("NOPE\\GONE.DAT").ax, 3);
    EXPECT_EQ(dos::remove("NODE\\SUB").ax, 5);
    EXPECT_EQ(dos::remove("NODE\\RO.DAT").ax, 5);
    // A wildcard is not expanded. Had it been, TAKEN.DAT would have gone too, and the last check
    // of this test would fail.
    EXPECT_EQ(dos::remove("NODE\\*.DAT").ax, 2);
    EXPECT_TRUE(t.exists("Node/RO.DAT"));

    // A rename may move a file between directories of one drive, here with one name relative and
    // the other with its drive.
    EXPECT_FALSE(dos::rename("NODE\\OLD.NAME", "D:\\OTHER\\NEW.NAME").carry);
    EXPECT_EQ(t.read("Other/NEW.NAME"), "o");
    EXPECT_EQ(dos::rename("NODE\\OLD.NAME", "NODE\\X").ax, 2);
    // An existing target is refused with 5 and not overwritten. That includes the file's own name
    // in another case, which finds the file itself. Another drive is 17, a drive without a
    // directory 15, and a missing target directory 3.
    EXPECT_EQ(dos::rename("OTHER\\NEW.NAME", "NODE\\TAKEN.DAT").ax, 5);
    EXPECT_EQ(dos::rename("OTHER\\NEW.NAME", "other\\new.name").ax, 5);
    EXPECT_EQ(dos::rename("OTHER\\NEW.NAME", "C:\\NEW.NAME").ax, 17);
    EXPECT_EQ(dos::rename("OTHER\\NEW.NAME", "Q:\\NEW.NAME").ax, 15);
    EXPECT_EQ(dos::rename("OTHER\\NEW.NAME", "NOPE\\NEW.NAME").ax, 3);
    // Directories can be renamed as well; ax is 0 on success.
    EXPECT_EQ(dos::rename("NODE\\SUB", "NODE\\SUB2").ax, 0);
    EXPECT_TRUE(t.exists("Node/SUB2"));
    EXPECT_EQ(t.read("Node/TAKEN.DAT"), "t");
}

// Unlike rename, replace accepts a target that exists. B.TMP is the source of several refused
// calls in a row and must come through them unharmed, until the last step uses it up.
TEST_F(DosFiles, ReplacePutsAFileInTheOldOnesPlaceInOneStep) {
    t.write("Node/PCBOARD.$$$", "new");
    t.write("Node/pcboard.sys", "old");
    t.mkdir("Node/Sub");
    EXPECT_FALSE(dos::replace("NODE\\PCBOARD.$$$", "NODE\\PCBOARD.SYS").carry);
    EXPECT_EQ(t.read("Node/pcboard.sys"), "new");  // the existing spelling stays
    EXPECT_FALSE(t.exists("Node/PCBOARD.$$$"));
    // Without a file in the way it is a plain rename.
    t.write("Node/A.TMP", "a");
    EXPECT_FALSE(dos::replace("NODE\\A.TMP", "NODE\\A.DAT").carry);
    EXPECT_EQ(t.read("Node/A.DAT"), "a");
    // A directory is never replaced, and a missing source is 2.
    t.write("Node/B.TMP", "b");
    EXPECT_EQ(dos::replace("NODE\\B.TMP", "NODE\\SUB").ax, 5);
    EXPECT_EQ(t.read("Node/B.TMP"), "b");
    EXPECT_EQ(dos::replace("NODE\\GONE.TMP", "NODE\\A.DAT").ax, 2);
    // A file this process holds open is a sharing violation.
    const dos::result h = dos::open("NODE\\A.DAT", dos::access_read);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(dos::replace("NODE\\B.TMP", "NODE\\A.DAT").ax, 32);
    dos::close(h.ax);
    // A read-only file is refused, as DOS refuses to create over it; so is a
    // file that a rename would cut from its other name.
    t.write("Node/RO.DAT", "ro");
    ASSERT_EQ(chmod(t.file("Node/RO.DAT").c_str(), 0444), 0);
    EXPECT_EQ(dos::replace("NODE\\B.TMP", "NODE\\RO.DAT").ax, 5);
    // Gives A.DAT a second name. Putting a new file in place changes one directory entry only, so
    // TWIN.DAT would keep the old contents and the two names would part; hence the refusal with 5.
    ASSERT_EQ(link(t.file("Node/A.DAT").c_str(), t.file("Node/TWIN.DAT").c_str()), 0);
    EXPECT_EQ(dos::replace("NODE\\B.TMP", "NODE\\A.DAT").ax, 5);
    EXPECT_EQ(t.read("Node/RO.DAT"), "ro");
    EXPECT_EQ(t.read("Node/B.TMP"), "b");
    // The new file takes the old one's mode.
    t.write("Node/M.DAT", "m");
    // An unusual mode, so that finding it on the new file shows it was carried over and is not
    // just what a newly written file gets.
    ASSERT_EQ(chmod(t.file("Node/M.DAT").c_str(), 0604), 0);
    EXPECT_FALSE(dos::replace("NODE\\B.TMP", "NODE\\M.DAT").carry);
    struct stat st {};
    ASSERT_EQ(stat(t.file("Node/M.DAT").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(t.read("Node/M.DAT"), "b");
}

// A locked region keeps another process's lock out until it is unlocked or
// its handle closed.
TEST_F(DosFiles, LockedRegionsHoldAgainstOtherProcesses) {
    t.write("SHARED.LOG", "x");
    const dos::result mine =
        dos::open("SHARED.LOG", dos::open_mode(dos::access_read_write, dos::share_deny_none));
    ASSERT_FALSE(mine.carry);
    // The last argument chooses the action: false locks and true unlocks. The file is one byte
    // long, so this region lies far beyond its end, which is allowed.
    EXPECT_FALSE(dos::lock(mine.ax, 0x7FFFFFFF, 1, false).carry);
    // Tries the lock from a forked child and returns its exit code: 0 if it got the lock, 1 for a
    // lock violation, 2 if the open failed, 3 for another error, and -1 if the child did not exit
    // normally. Sharing must deny nothing on either side, or the open would fail before the lock
    // is tried.
    auto other_gets = [](std::uint32_t at) {
        const pid_t child = fork();
        if (child == 0) {
            const dos::result h = dos::open(
                "SHARED.LOG", dos::open_mode(dos::access_read_write, dos::share_deny_none));
            // _exit ends the child without running the exit handlers or flushing the buffers it
            // inherited from the test program.
            if (h.carry) _exit(2);
            const dos::result r = dos::lock(h.ax, at, 1, false);
            _exit(r.carry ? (r.ax == dos::err_lock_violation ? 1 : 3) : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(other_gets(0x7FFFFFFF), 1);
    EXPECT_EQ(other_gets(0x7FFFFFFE), 0);  // the byte before is free
    EXPECT_FALSE(dos::lock(mine.ax, 0x7FFFFFFF, 1, true).carry);
    EXPECT_EQ(other_gets(0x7FFFFFFF), 0);
    // Locked once more, so that the close on the next line is what frees the region and not the
    // unlock above.
    EXPECT_FALSE(dos::lock(mine.ax, 0x7FFFFFFF, 1, false).carry);
    dos::close(mine.ax);
    EXPECT_EQ(other_gets(0x7FFFFFFF), 0);
    EXPECT_EQ(dos::lock(mine.ax, 0, 1, false).ax, dos::err_invalid_handle);
}

// Checks that a temporary name starts with the directory as the caller spelt it, with a backslash
// added only where one is missing, and that the file exists on the host under the name given back.
TEST_F(DosFiles, TemporaryFilesHaveNamesOfTheirOwn) {
    t.mkdir("Node");
    std::string first, second;
    const dos::result a = dos::create_temporary("NODE\\", 0, first);
    const dos::result b = dos::create_temporary("node", 0, second);
    ASSERT_FALSE(a.carry);
    ASSERT_FALSE(b.carry);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, 5), "NODE\\");
    EXPECT_EQ(second.substr(0, 5), "node\\");
    // Five characters of directory and eight of generated name, with no extension.
    EXPECT_EQ(first.size(), 5u + 8u);
    EXPECT_FALSE(dos::write(a.ax, "tmp", 3).carry);
    dos::close(a.ax);
    dos::close(b.ax);
    EXPECT_EQ(t.read("Node/" + first.substr(5)), "tmp");
    // The text written through the first handle is not in the second file, so the two names stand
    // for two files.
    EXPECT_EQ(t.read("Node/" + second.substr(5)), "");
    // Eight upper-case hexadecimal digits, all sixteen of them turning up in
    // 64 names (a digit missing from 512 random ones: about 1 in 10^13).
    std::string digits_seen;
    for (int i = 0; i < 64; ++i) {
        std::string name;
        const dos::result h = dos::create_temporary("NODE\\", 0, name);
        ASSERT_FALSE(h.carry);
        dos::close(h.ax);
        const std::string part = name.substr(5);
        ASSERT_EQ(part.size(), 8u) << name;
        EXPECT_EQ(part.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
        digits_seen += part;
    }
    for (char d : std::string("0123456789ABCDEF"))
        EXPECT_NE(digits_seen.find(d), std::string::npos) << d;
    EXPECT_EQ(dos::create_temporary("NOPE\\", 0, first).ax, 3);
    EXPECT_EQ(dos::create_temporary("NODE\\NOPE\\", 0, first).ax, 3);
    // The current directory, and a drive's root named by the drive alone.
    struct place_case {
        const char* directory;
        std::size_t prefix;  // of the name given back
    };
    // The prefix is what must precede the eight characters: nothing for the current directory, 2
    // for "D:" and 3 for "D:\". The three places are one directory under this fixture, so the file
    // is looked for directly below the temporary root.
    for (const place_case c : {place_case{"", 0}, place_case{"D:", 2}, place_case{"D:\\", 3}}) {
        SCOPED_TRACE(c.directory);
        std::string name;
        const dos::result h = dos::create_temporary(c.directory, 0, name);
        ASSERT_FALSE(h.carry);
        dos::close(h.ax);
        ASSERT_EQ(name.size(), c.prefix + 8);
        // "D:" must come back without a backslash added, unlike a directory named without one.
        EXPECT_EQ(name.substr(0, c.prefix), c.directory);
        EXPECT_TRUE(t.exists(name.substr(c.prefix)));
        EXPECT_FALSE(dos::open(name, dos::access_read).carry);
    }
    // A directory that takes no new file.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(t.file("Node").c_str(), 0555), 0);
        EXPECT_EQ(dos::create_temporary("NODE", 0, first).ax, 5);
        // The write permission is given back because files in a directory cannot be deleted
        // without it.
        ASSERT_EQ(chmod(t.file("Node").c_str(), 0755), 0);
    }
}

// A temporary file is one of this process's opens like any other while its
// handle is open: it cannot be removed, renamed or opened against its
// sharing, and once closed it can.
TEST_F(DosFiles, AnOpenTemporaryFileIsAmongThisProcesssOpens) {
    t.mkdir("Node");
    std::string name;
    const dos::result h = dos::create_temporary("NODE\\", 0, name);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(dos::remove(name).ax, 32);
    EXPECT_EQ(dos::rename(name, "NODE\\OTHER").ax, 32);
    // Even a reader that denies nothing is refused, so the sharing of the temporary file's own
    // open is what stands in the way.
    EXPECT_EQ(dos::open(name, dos::open_mode(dos::access_read, dos::share_deny_none)).ax, 32);
    EXPECT_FALSE(dos::close(h.ax).carry);
    EXPECT_FALSE(dos::remove(name).carry);
}

TEST_F(DosFiles, Attributes) {
    t.write("Dir/FILE.DAT", "f");
    t.write("Dir/RO.DAT", "r");
    read_only("Dir/RO.DAT");
    t.write("Dir/.hidden", "h");
    t.mkdir("Dir/Sub");
    struct attr_case {
        const char* name;
        bool carry;
        std::uint16_t ax;
    };
    // The attributes add up from bits: 0x20 archive, 0x10 directory, 0x02 hidden and 0x01
    // read-only. A file without write permission is 0x21, and one whose host name starts with a
    // dot is 0x22.
    const attr_case cases[] = {
        {"DIR\\FILE.DAT", false, 0x20}, {"DIR\\RO.DAT", false, 0x21}, {"DIR\\.HIDDEN", false, 0x22},
        {"DIR\\SUB", false, 0x10},      {"DIR\\NONE.DAT", true, 2},   {"NOPE\\FILE.DAT", true, 3},
        {"DIR\\*.DAT", true, 2},
    };
    for (const attr_case& c : cases) {
        SCOPED_TRACE(c.name);
        dos::result r = dos::get_attributes(c.name);
        EXPECT_EQ(r.carry, c.carry);
        EXPECT_EQ(r.ax, c.ax);
    }
}

// Every entry a search finds, "NAME/attribute" in the order found.
std::vector<std::string> find_all(const std::string& pattern, std::uint16_t attributes,
                                  std::uint16_t* error = nullptr) {
    std::vector<std::string> out;
    dos::find_data d;
    // A failure here leaves the list empty, and its code goes to the caller through error, which
    // is set to 0 when something was found.
    dos::result r = dos::find_first(pattern, attributes, d);
    if (error) *error = r.carry ? r.ax : 0;
    while (!r.carry) {
        out.push_back(std::string(d.name) + "/" + std::to_string(d.attribute));
        r = dos::find_next(d);
    }
    // Once something was found, the search has to end with 18, "no more files". A first search
    // that finds nothing ends with 2 or 3 instead, so the check applies only to a list with
    // entries.
    if (!out.empty()) {
        EXPECT_EQ(r.ax, 18);
    }
    return out;
}

// Host names are matched and reported as short names, and the lists are compared in order, so the
// sorting by short name is checked as well.
TEST_F(DosFiles, FindMatchesAsDosMatchesShortNames) {
    for (const char* f : {"README", "readme.txt", "A.B", "AB.C", "LongFileName.Text",
                          "archive.tar.gz", ".hidden"}) {
        t.write(std::string("Area/") + f, "x");
    }
    t.mkdir("Area/SUB");
    using list = std::vector<std::string>;
    struct find_case {
        const char* pattern;
        std::uint16_t attributes;
        list found;
        std::uint16_t error;
    };
    // The part before the last dot is cut to eight characters and the part after it to three:
    // "archive.tar.gz" becomes "ARCHIVE." and "GZ", joined as "ARCHIVE..GZ", and ".hidden" becomes
    // ".HID". A pattern is cut the same way, so "longfilename.text" finds LONGFILE.TEX. "*"
    // without a dot matches only names without an extension, while "*.*" takes both kinds. Hidden
    // files and directories appear only when their bits 0x02 and 0x10 are asked for; 0x08 alone
    // finds nothing.
    const find_case cases[] = {
        {"AREA\\*.*",
         0,
         {"A.B/32", "AB.C/32", "ARCHIVE..GZ/32", "LONGFILE.TEX/32", "README/32", "README.TXT/32"},
         0},
        {"AREA\\*", 0, {"README/32"}, 0},
        {"AREA\\*", 0x10, {"./16", "../16", "README/32", "SUB/16"}, 0},
        {"area\\*.txt", 0, {"README.TXT/32"}, 0},
        {"AREA\\?.B", 0, {"A.B/32"}, 0},
        {"AREA\\A?.*", 0, {"A.B/32", "AB.C/32"}, 0},
        {"AREA\\READ*.T*", 0, {"README.TXT/32"}, 0},
        {"AREA\\*.GZ", 0, {"ARCHIVE..GZ/32"}, 0},
        {"AREA\\LONGFILE.TEX", 0, {"LONGFILE.TEX/32"}, 0},
        {"AREA\\longfilename.text", 0, {"LONGFILE.TEX/32"}, 0},
        {"AREA\\README.", 0, {"README/32"}, 0},
        {"AREA\\SUB", 0, {}, 2},
        {"AREA\\SUB", 0x10, {"SUB/16"}, 0},
        {"AREA\\*.*",
         0x02,
         {".HID/34", "A.B/32", "AB.C/32", "ARCHIVE..GZ/32", "LONGFILE.TEX/32", "README/32",
          "README.TXT/32"},
         0},
        {"AREA\\*.*",
         0x3F,
         {"./16", "../16", ".HID/34", "A.B/32", "AB.C/32", "ARCHIVE..GZ/32", "LONGFILE.TEX/32",
          "README/32", "README.TXT/32", "SUB/16"},
         0},
        {"AREA\\*.*", 0x08, {}, 2},
        {"AREA\\*.XYZ", 0x3F, {}, 2},
        {"NOPE\\*.*", 0x3F, {}, 3},
        {"AREA\\README\\*.*", 0x3F, {}, 3},
        {"AREA\\", 0x3F, {}, 3},
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " attributes " + std::to_string(c.attributes));
        std::uint16_t error = 0;
        EXPECT_EQ(find_all(c.pattern, c.attributes, &error), c.found);
        EXPECT_EQ(error, c.error);
    }

    // The root of a drive has no "." and "..".
    EXPECT_EQ(find_all("D:\\*", 0x10), (list{"AREA/16"}));
    // Without a directory the search is in the current one.
    fs::current_path(t.file("Area"));
    dos::names_forget_all();  // the directory changed behind the DOS layer's back
    EXPECT_EQ(find_all("A*.*", 0), (list{"A.B/32", "AB.C/32", "ARCHIVE..GZ/32"}));
    // A drive without a backslash means the current directory on that drive, now Area, so README
    // is found and not the AREA that "D:\*" gave.
    EXPECT_EQ(find_all("D:*", 0), (list{"README/32"}));
}

TEST_F(DosFiles, FindReportsSizeAndPackedTime) {
    t.write("Area/SIZED.DAT", std::string(1234, 'x'));
    t.write("Area/OLD.DAT", "");
    // 2021-06-15 12:34:56 in local time.
    std::tm tm{};
    tm.tm_year = 121;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 56;
    // Lets mktime work out whether daylight saving time applies on that date, so the hour stays 12
    // in the local zone.
    tm.tm_isdst = -1;
    auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    fs::last_write_time(t.file("Area/SIZED.DAT"), fs::file_time_type::clock::from_sys(when));
    // 365 days after the start of 1970 is the beginning of 1971, well before the first year a DOS
    // date can hold.
    fs::last_write_time(
        t.file("Area/OLD.DAT"),
        fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(86400 * 365)));

    dos::find_data d;
    ASSERT_FALSE(dos::find_first("AREA\\SIZED.DAT", 0, d).carry);
    EXPECT_EQ(d.size, 1234u);
    // The date packs years since 1980, the month from 1 and the day: 2021 is 41 and June is 6,
    // though tm_mon is 5. The time keeps seconds in steps of two, so 56 is stored as 28.
    EXPECT_EQ(d.date, (41 << 9) | (6 << 5) | 15);
    EXPECT_EQ(d.time, (12 << 11) | (34 << 5) | 28);
    EXPECT_EQ(dos::find_next(d).ax, 18);

    // Before 1980 DOS can not say: the first day it knows.
    ASSERT_FALSE(dos::find_first("AREA\\OLD.DAT", 0, d).carry);
    EXPECT_EQ(d.date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(d.time, 0);

    // A search record that no find_first has filled reports "no more files" like one that has run
    // out.
    dos::find_data fresh;
    EXPECT_EQ(dos::find_next(fresh).ax, 18);
}

// Feeds names that cannot belong to an ordinary file to each service that takes one. Open and
// create are compared by exact code, the rest only for failing.
TEST_F(DosFiles, OddNamesFailCleanly) {
    const std::string long_name(300, 'A');
    struct odd_case {
        std::string name;
        std::uint16_t open_error, create_error;
    };
    // The length 3 keeps the zero byte inside the name. The literal with \x01 is split in two
    // because the B would otherwise be read as a further hexadecimal digit. The 300 letters exceed
    // what a host name may hold: as a file to open that is 2, and as a file to create or a
    // directory on the way it is 3.
    const odd_case cases[] = {
        {"", 3, 3},
        {std::string("A\0B", 3), 3, 3},
        {"A\x01"
         "B",
         3, 3},
        {long_name, 2, 3},
        {long_name + "\\X", 3, 3},
        {"*", 2, 3},
        {"\\", 5, 5},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(dos::open(c.name, deny_none_read).ax, c.open_error);
        EXPECT_EQ(dos::create(c.name, 0).ax, c.create_error);
        EXPECT_TRUE(dos::remove(c.name).carry);
        EXPECT_TRUE(dos::rename(c.name, "X").carry);
        // The root is the one name in the table that may have attributes; it is a directory that
        // exists.
        EXPECT_TRUE(dos::get_attributes(c.name).carry || c.name == "\\");
        dos::find_data d;
        EXPECT_TRUE(dos::find_first(c.name, 0x3F, d).carry);
    }
}

TEST_F(DosFiles, FileReplacedBehindTheCachesBackIsFoundAgain) {
    t.write("Node/users.sys", "old");
    // Reads the listing, so the cache now holds the lower-case spelling that the next line makes
    // stale. The open must not fail on account of it.
    ASSERT_TRUE(dos::map_name("NODE\\USERS.SYS").exists);
    fs::rename(t.file("Node/users.sys"), t.file("Node/USERS.SYS"));
    dos::result r = dos::open("NODE\\USERS.SYS", deny_none_read);
    ASSERT_FALSE(r.carry) << r.ax;
    EXPECT_EQ(read_all(r.ax), "old");
}

// An open takes the name as spelt first and looks it up only where that
// does not open: either way it opens the file the look-up names (the exact
// spelling, else the first in byte order), and fails as the look-up fails.
// Each case once with nothing cached and once after the look-up's listings
// were read.
TEST_F(DosFiles, OpensTheFileTheLookUpNames) {
    t.write("Node/PCBOARD.SYS", "sys");
    t.write("Node/users.sys", "users");
    t.write("Node/Main/USERS", "records");
    t.write("Case/README.TXT", "upper");
    t.write("Case/ReadMe.txt", "mixed");
    t.write("Case/readme.txt", "lower");
    t.mkdir("Node/Gen");
    struct open_case {
        const char* name;
        std::uint16_t error;  // 0: opens, with the text below
        const char* text;
    };
    // "Readme.Txt" matches none of the three spellings exactly, so the first in byte order wins:
    // README.TXT, because upper-case letters sort before lower-case ones. "Gen\.." and "." are
    // resolved on the way, but going above the root of the drive is 3, and so is using a file as a
    // directory.
    const open_case cases[] = {
        {"D:\\Node\\PCBOARD.SYS", 0, "sys"},
        {"d:\\node\\pcboard.sys", 0, "sys"},
        {"NODE\\USERS.SYS", 0, "users"},
        {"Node\\Main\\USERS", 0, "records"},
        {"NODE\\MAIN\\users", 0, "records"},
        {"Node\\Gen\\..\\Main\\.\\USERS", 0, "records"},
        {"D:\\Case\\README.TXT", 0, "upper"},
        {"D:\\Case\\ReadMe.txt", 0, "mixed"},
        {"D:\\Case\\readme.txt", 0, "lower"},
        {"D:\\Case\\Readme.Txt", 0, "upper"},
        {"D:\\Node\\MISSING", 2, nullptr},
        {"D:\\Nope\\X", 3, nullptr},
        {"D:\\Node\\PCBOARD.SYS\\X", 3, nullptr},
        {"D:\\..\\Case\\README.TXT", 3, nullptr},
        {"D:\\Node\\Gen", 5, nullptr},
    };
    for (const bool cached : {false, true}) {
        for (const open_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cached ? " (listings read)" : ""));
            dos::names_forget_all();
            // The look-up's answer is not needed; it is made for the listings it leaves behind.
            if (cached) dos::map_name(c.name);
            const dos::result r = dos::open(c.name, deny_none_read);
            if (c.error != 0) {
                EXPECT_TRUE(r.carry);
                EXPECT_EQ(r.ax, c.error);
                continue;
            }
            ASSERT_FALSE(r.carry) << r.ax;
            EXPECT_EQ(read_all(r.ax), c.text);
            dos::close(r.ax);
        }
    }
}

TEST_F(DosFiles, InjectedErrorsAndCallCounts) {
    t.write("A.DAT", "a");
    // The arguments are the service, the error to give and how many calls shall fail. After two
    // failures the third open works by itself.
    dos::inject_error(dos::service::open, 5, 2);
    EXPECT_EQ(dos::open("A.DAT", deny_none_read).ax, 5);
    EXPECT_EQ(dos::open("A.DAT", deny_none_read).ax, 5);
    dos::result r = dos::open("A.DAT", deny_none_read);
    EXPECT_FALSE(r.carry);
    // Calls that were made to fail are counted too: two failures and one success.
    EXPECT_EQ(dos::call_count(dos::service::open), 3);

    // With -1 the failures go on until an injection of error 0 clears them.
    dos::inject_error(dos::service::read, 5, -1);
    char buf[2];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dos::read(r.ax, buf, 1).ax, 5);
    dos::inject_error(dos::service::read, 0, 0);
    // The file holds a single byte, and it is still there to read: the failed calls did not move
    // the position. The count below is those four plus this one.
    EXPECT_EQ(dos::read(r.ax, buf, 1).ax, 1);
    EXPECT_EQ(dos::call_count(dos::service::read), 5);

    // The error comes before the disk is touched: nothing is made or removed.
    dos::inject_error(dos::service::create, 4, 1);
    EXPECT_EQ(dos::create("NEW.DAT", 0).ax, 4);
    EXPECT_FALSE(t.exists("NEW.DAT"));
    dos::inject_error(dos::service::remove, 5, 1);
    EXPECT_EQ(dos::remove("A.DAT").ax, 5);
    EXPECT_TRUE(t.exists("A.DAT"));
    dos::inject_error(dos::service::find, 3, 1);
    dos::find_data d;
    EXPECT_EQ(dos::find_first("*.*", 0, d).ax, 3);
    EXPECT_EQ(dos::call_count(dos::service::find), 1);
    EXPECT_EQ(dos::call_count(dos::service::rename), 0);

    // Calls that pass before the failures start: the third read fails once.
    dos::inject_error(dos::service::read, 30, 1, 2);
    const std::uint16_t h = dos::open("A.DAT", deny_none_read).ax;
    EXPECT_FALSE(dos::read(h, buf, 1).carry);
    EXPECT_FALSE(dos::read(h, buf, 1).carry);
    EXPECT_EQ(dos::read(h, buf, 1).ax, 30);
    EXPECT_FALSE(dos::read(h, buf, 1).carry);
    // Clearing also forgets the passes still owed.
    dos::inject_error(dos::service::write, 29, 1, 3);
    dos::inject_error(dos::service::write, 0, 0);
    dos::inject_error(dos::service::write, 29, 1);
    // The handle was opened for reading, so an ordinary write would give 5. Getting 29 shows that
    // the new injection acts at once and that the three passes were dropped.
    EXPECT_EQ(dos::write(h, "x", 1).ax, 29);
}

}  // namespace
