// kestrel-node on real nodes: show and diff on the sample node, prepare on a
// node written the way a host without PCBoard's files writes it, followed by
// a door run there; and make install into a temporary root, with the
// installed door run on a copy of the installed sample node.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "program/node_files.h"
#include "program/run_door.h"

namespace {

namespace ps_at = test::pcbsys_at;
namespace us_at = test::users_sys_at;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Next to the door: the node tool of the same build.
std::string node_tool() {
    return (fs::path(program::door_binary()).parent_path() / "kestrel-node").string();
}

// Goes by the file name of the door under test: a door built under another name makes the tests
// here skip.
bool native_build() {
    return fs::path(program::door_binary()).filename() == "kestrel";
}

// Wraps the text in single quotes, where the shell leaves backslashes and blanks alone. A quote
// inside closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The code stays -1 when the shell could not be started or did not exit normally, so it matches no
// exit code a test expects.
struct command_result {
    int code = -1;
    std::string out;
};

// Runs a shell command; what it prints on standard output and standard error.
command_result shell(const std::string& command) {
    // The redirection is appended to the text, so in a list such as "cd x && door" it covers the
    // last command only.
    command_result r;
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    // Reads to the end before pclose, so that a command with much output neither blocks on a full
    // pipe nor loses its reader.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes have been handed to the system before a following
// command reads the file.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A temporary directory that lives as long as the object. It is removed at the end of the test,
// also when a failed ASSERT returns early.
struct scratch {
    fs::path dir;
    scratch() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char t[] = "/tmp/kn-XXXXXX";
        dir = mkdtemp(t);
    }
    ~scratch() { fs::remove_all(dir); }
};

// The sample in the source tree is only read: tests that change a node copy it into a scratch
// directory first.
const fs::path sample = fs::path(KESTREL_SOURCE_DIR) / "examples" / "node";

TEST(NodeTool, ShowNamesEveryFieldOfTheSampleNode) {
    if (!native_build()) GTEST_SKIP() << "the node tool is the native build's";
    const command_result r = shell(quoted(node_tool()) + " show --drive N " + quoted(sample));
    EXPECT_EQ(r.code, 0) << r.out;
    for (const char* line :
         {"PCBOARD.SYS (144 bytes)", "ps_full_name", "\"DANA MORGAN              \"",
          "ps_user_record                           2", "USERS.SYS (258 bytes)",
          "us_security                              20",
          "us_bytes_up                              100000",
          "USERS record 2 (N:\\MAIN\\USERS) (400 bytes)",
          "ur_security                              20",
          "ur_password                              (not shown)",
          "line 29 USERS file                       \"N:\\MAIN\\USERS\"",
          "line 1 version                           \"PCBOARD.DAT version 14.5\""})
        EXPECT_THAT(r.out, HasSubstr(line));
    // With no warning on the untouched sample, the warnings of the next test can be put down to
    // the damage done there.
    EXPECT_THAT(r.out, Not(HasSubstr("warning:")));
}

// Covers the three outcomes of show: doubtful contents are reported with exit code 0, a file that
// cannot be read gives 1, and a wrong command line gives 2.
TEST(NodeTool, ShowWarnsOfWhatAHostGotWrongAndFailsOnWhatItCannotRead) {
    if (!native_build()) GTEST_SKIP() << "the node tool is the native build's";
    scratch s;
    fs::copy(sample, s.dir, fs::copy_options::recursive);
    // A PCBOARD.SYS of 100 bytes, a record number past the USERS file, a
    // PCBOARD.DAT without its version line and with a drive nobody maps.
    std::string ps = read_file(s.dir / "PCBOARD.SYS").substr(0, 100);
    test::put16(ps, ps_at::user_record, 9);
    write_file(s.dir / "PCBOARD.SYS", ps);
    std::string dat = read_file(s.dir / "PCBOARD.DAT");
    // Replaces the text before the first CR LF and keeps the line end, so the later lines keep
    // their numbers.
    dat.replace(0, dat.find("\r\n"), "PCBOARD.DAT");
    const std::size_t at = dat.find("N:\\MAIN\\CALLER");
    // Changes just the drive letter of the caller log's path; --drive N does not cover Q.
    dat.replace(at, 1, "Q");
    write_file(s.dir / "PCBOARD.DAT", dat);
    std::string us = read_file(s.dir / "USERS.SYS");
    // The 16-bit number at offset 6 of the header is the record size that the warning below
    // quotes.
    test::put16(us, 6, 200);
    write_file(s.dir / "USERS.SYS", us);
    const command_result r = shell(quoted(node_tool()) + " show --drive N " + quoted(s.dir));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("warning: PCBOARD.SYS is 100 bytes, shorter than the 128"));
    EXPECT_THAT(r.out,
                HasSubstr("warning: PCBOARD.SYS gives USERS record 9, beyond the 2 records"));
    EXPECT_THAT(r.out, HasSubstr("warning: PCBOARD.DAT has no version line"));
    EXPECT_THAT(r.out, HasSubstr("names drive Q: (Q:\\MAIN\\CALLER), which no KESTREL_DRIVE_Q"));
    EXPECT_THAT(r.out, HasSubstr("warning: USERS.SYS's header gives a record of 200 bytes"));

    // Taking away one file turns the same command from warnings into a failure.
    fs::remove(s.dir / "USERS.SYS");
    const command_result missing = shell(quoted(node_tool()) + " show --drive N " + quoted(s.dir));
    EXPECT_EQ(missing.code, 1);
    EXPECT_THAT(missing.out, HasSubstr("kestrel-node: cannot read USERS.SYS in"));
    const command_result wrong = shell(quoted(node_tool()) + " show");
    EXPECT_EQ(wrong.code, 2);
    EXPECT_THAT(wrong.out, HasSubstr("Usage: kestrel-node show"));
    const command_result help = shell(quoted(node_tool()) + " --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_THAT(help.out, HasSubstr("prepare"));
}

// A LOCAL run of the sample node (at the time of its call), then diff
// against the node as shipped: the allowance in USERS.SYS and its update
// mark, nothing else of USERS.SYS.
TEST(NodeTool, DiffShowsWhatARunChanged) {
    if (!native_build()) GTEST_SKIP() << "the node tool is the native build's";
    scratch s;
    fs::copy(sample, s.dir, fs::copy_options::recursive);
    program::door_run r;
    r.args = {"N:\\KESTREL.CFG", "N:\\", "LOCAL"};
    r.env = {{"KESTREL_DRIVE_N", s.dir.string()}, {"KESTREL_CLOCK", "2026-12-20 20:23:00"}};
    r.cwd = s.dir.string();
    const program::door_result res = program::run(r);
    ASSERT_EQ(res.exit_code, 0) << res.err;
    const command_result d =
        shell(quoted(node_tool()) + " diff --drive N " + quoted(sample) + " " + quoted(s.dir));
    EXPECT_EQ(d.code, 0) << d.out;
    EXPECT_THAT(d.out, HasSubstr("USERS.SYS\n  us_updated                               0 -> 1\n"
                                 "  us_bytes_today                           0 -> -50000\n"));
    EXPECT_THAT(d.out, HasSubstr("offsets 39, 154-157 differ"));
    // The LOCAL run wrote record 1 into PCBOARD.SYS; the caller's record 2
    // is the one compared, and the USERS file did not change.
    EXPECT_THAT(d.out, HasSubstr("record 2 is compared in both"));
    EXPECT_THAT(d.out, Not(HasSubstr("USERS record\n")));
    EXPECT_THAT(d.out, Not(HasSubstr("USERS file")));

    // A lock-out blanks PCBOARD.SYS and sets the caller's level to 0.
    scratch locked;
    fs::copy(sample, locked.dir, fs::copy_options::recursive);
    std::string ps = read_file(locked.dir / "PCBOARD.SYS");
    std::fill(ps.begin() + 9, ps.begin() + 128, ' ');
    write_file(locked.dir / "PCBOARD.SYS", ps);
    std::string users = read_file(locked.dir / "MAIN" / "USERS");
    users[test::user_rec_at::size + test::user_rec_at::security] = 0;
    users[0] = 'X';  // and someone else's record changed too
    write_file(locked.dir / "MAIN" / "USERS", users);
    const command_result lock =
        shell(quoted(node_tool()) + " diff --drive N " + quoted(sample) + " " + quoted(locked.dir));
    EXPECT_THAT(lock.out,
                HasSubstr("USERS record\n  ur_security                              20 -> 0\n"));
    EXPECT_THAT(lock.out, HasSubstr("records 1 differ"));
    const command_result same =
        shell(quoted(node_tool()) + " diff --drive N " + quoted(sample) + " " + quoted(sample));
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out, "no differences\n");
}

// A node as a host without PCBoard's own files writes it: PCBOARD.SYS of 128
// bytes, NUL-padded, with "Telne" as the connect speed; USERS.SYS whose
// header gives version 1530; no PCBOARD.DAT, no USERS file.
void write_foreign_node(const fs::path& dir) {
    std::string ps(128, '\0');
    test::put(ps, 0, "-1 0 0 0 -1Y");
    // One put fills two neighbouring fields of five characters each, 38400 and Telne.
    test::put(ps, ps_at::port_speed, "38400Telne");  // and the connect speed
    // Record 3 of a USERS file that does not exist: prepare has to make one long enough to hold
    // it.
    test::put16(ps, ps_at::user_record, 3);
    test::put(ps, ps_at::first_name, "ALEX           ");
    // Minute 600 of the day is 10:00, the same moment as the text below. With 60 minutes allowed
    // and 55 left, five are used up, which fits the 10:05 clock of the door run.
    test::put16(ps, ps_at::logon_minute, 600);
    test::put(ps, ps_at::logon_time, "10:00");
    test::put16(ps, ps_at::time_allowed, 60);
    test::put16(ps, ps_at::daily_k, 1000);
    test::put(ps, ps_at::full_name, "ALEX SMITH               ");
    test::put16(ps, ps_at::minutes_left, 55);
    write_file(dir / "PCBOARD.SYS", ps);
    std::string us(us_at::size, '\0');
    test::put16(us, 0, 1530);
    test::put16(us, us_at::security, 20);
    test::put16(us, us_at::calls, 12);
    test::put16(us, us_at::uploads, 4);
    test::put16(us, us_at::downloads, 13);
    test::put32(us, us_at::bytes_down, 900000);
    test::put32(us, us_at::bytes_up, 300000);
    test::put32(us, us_at::messages, 2);
    write_file(dir / "USERS.SYS", us);
    // The table has a row for level 20, the caller's level in USERS.SYS, so the door finds it and
    // works out an allowance.
    write_file(dir / "KESTREL.CFG", "I\r\nt\r\n0\r\nX\r\nY\r\nZ\r\n20 4 5 10 500000\r\n");
}

TEST(NodeTool, PrepareLetsTheDoorRunOnAHostWithoutPcboardDat) {
    if (!native_build()) GTEST_SKIP() << "the node tool is the native build's";
    scratch s;
    write_foreign_node(s.dir);
    const std::string pcboard_sys = read_file(s.dir / "PCBOARD.SYS");
    const command_result p = shell(quoted(node_tool()) + " prepare " + quoted(s.dir));
    ASSERT_EQ(p.code, 0) << p.out;
    const std::string dat = read_file(s.dir / "PCBOARD.DAT");
    EXPECT_EQ(dat.substr(0, 26), "PCBOARD.DAT version 14.5\r\n");
    // The 180 lines the door reads, then two that say who made the file.
    EXPECT_EQ(std::count(dat.begin(), dat.end(), '\n'), 182);
    EXPECT_THAT(dat, HasSubstr("\r\n; made by kestrel-node"));
    const std::string users = read_file(s.dir / "USERS");
    ASSERT_EQ(users.size(), 3u * 400);
    EXPECT_EQ(users.substr(800, 25), "ALEX SMITH               ");
    EXPECT_EQ(static_cast<unsigned char>(
                  users[2 * test::user_rec_at::size + test::user_rec_at::security]),
              20);
    // Never over what exists.
    const command_result again = shell(quoted(node_tool()) + " prepare " + quoted(s.dir));
    EXPECT_EQ(again.code, 1);
    EXPECT_THAT(again.out, HasSubstr("exists; --force replaces it"));
    EXPECT_EQ(read_file(s.dir / "USERS"), users);
    EXPECT_EQ(shell(quoted(node_tool()) + " prepare --force " + quoted(s.dir)).code, 0);

    // A directory given as the sysop typed it, relative: the USERS file is
    // named from the root, so the door finds it from any directory, and
    // the reports name the files as the host spells them.
    scratch parent;
    fs::create_directory(parent.dir / "prep");
    write_foreign_node(parent.dir / "prep");
    const command_result rel =
        shell("cd " + quoted(parent.dir) + " && " + quoted(node_tool()) + " prepare prep");
    ASSERT_EQ(rel.code, 0) << rel.out;
    EXPECT_THAT(rel.out, HasSubstr("wrote " + (parent.dir / "prep").string() + "/USERS ("));
    std::string users_line = (parent.dir / "prep").string() + "/USERS";
    std::replace(users_line.begin(), users_line.end(), '/', '\\');
    EXPECT_THAT(read_file(parent.dir / "prep" / "PCBOARD.DAT"),
                HasSubstr("\r\nC:" + users_line + "\r\n"));

    // The door runs there and hands the allowance back: 4 x 300,000 - 900,000
    // = 300,000 bytes, 292 K.
    program::door_run r;
    r.args = {(s.dir / "KESTREL.CFG").string(), s.dir.string()};
    r.cwd = s.dir.string();
    r.caller_fd = 3;
    r.env = {{"KESTREL_COM1", "fd:3,telnet-quiet"}, {"KESTREL_CLOCK", "2026-12-20 10:05:00"}};
    const program::door_result res = program::run(r);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(res.caller, HasSubstr("estrel 1.5 of 06-25-1991"));
    const std::string after_ps = read_file(s.dir / "PCBOARD.SYS");
    const std::string after_us = read_file(s.dir / "USERS.SYS");
    ASSERT_EQ(after_ps.size(), 128u);
    EXPECT_EQ(test::le16_at(after_ps, ps_at::daily_k), 292);
    EXPECT_EQ(test::differing_offsets(pcboard_sys, after_ps),
              (std::vector<std::size_t>{ps_at::daily_k, ps_at::daily_k + 1}));
    EXPECT_EQ(test::le32_signed_at(after_us, us_at::bytes_today), -300000);
}

TEST(Install, TheInstalledDoorRunsOnACopyOfTheInstalledSampleNode) {
    if (!native_build()) GTEST_SKIP() << "installs the native build";
    scratch s;
    const fs::path build = fs::path(program::door_binary()).parent_path();
    const command_result i = shell("DESTDIR=" + quoted((s.dir / "root").string()) +
                                   " cmake --install " + quoted(build) + " --prefix /usr");
    ASSERT_EQ(i.code, 0) << i.out;
    const fs::path root = s.dir / "root" / "usr";
    for (const char* f :
         {"bin/kestrel", "bin/kestrel-node", "bin/kestrel-icyboard", "share/man/man1/kestrel.1",
          "share/man/man1/kestrel-node.1", "share/doc/kestrel/README.md",
          "share/doc/kestrel/examples/README.md", "share/doc/kestrel/examples/node/PCBOARD.SYS"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    const command_result v = shell(quoted((root / "bin/kestrel").string()) + " --version");
    EXPECT_EQ(v.code, 0);
    EXPECT_THAT(v.out, HasSubstr("kestrel 1.5"));

    const fs::path node = s.dir / "node";
    fs::copy(root / "share/doc/kestrel/examples/node", node, fs::copy_options::recursive);
    const command_result run = shell(
        "cd " + quoted(node) + " && KESTREL_CONSOLE=none KESTREL_DRIVE_N=" + quoted(node) +
        " KESTREL_CLOCK='2026-12-20 20:23:00' KESTREL_TRANSCRIPT='N:\\SCREEN.TXT' " +
        quoted((root / "bin/kestrel").string()) + " 'N:\\KESTREL.CFG' 'N:\\' LOCAL </dev/null");
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_THAT(read_file(node / "SCREEN.TXT"), HasSubstr("48 K"));
    const std::string us = read_file(node / "USERS.SYS");
    EXPECT_EQ(test::le32_signed_at(us, us_at::bytes_today), -50000);
}

}  // namespace
