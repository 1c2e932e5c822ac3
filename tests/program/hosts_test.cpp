// The door line of each BBS host, run as that host starts a native door:
// its drop files written byte for byte as the host writes them, its
// descriptors, terminal settings, environment and signals on hang-up (see
// host_launch.h), kestrel-node run on the same process, and the door. The
// caller must get the door with the time and allowance the host meant and
// nothing else; a second caller on the node their own; the host's own files
// must stay as the host wrote them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "program/host_launch.h"
#include "program/run_door.h"
#include "program/telnet_client.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"
#include "support/text_view.h"

namespace {

namespace fs = std::filesystem;
namespace ps = test::pcbsys_at;
namespace us = test::users_sys_at;
using program::hosts::error_kind;
using program::hosts::host_signal;
using program::hosts::line_kind;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

// IcyBoard's USER.SYS: a header of 36 bytes, then a record in PCBoard's
// order but with no last-time-on field (six bytes fewer before the level)
// and a level of four bytes (two more before the rest).
namespace icy_user_at {
inline constexpr std::size_t header_size = 36;
inline constexpr std::size_t record_number = 2;  // 32 bits, from 0
inline constexpr std::size_t record_size = 6;    // 16 bits: 400
inline constexpr std::size_t name = header_size + 0;
inline constexpr std::size_t security = header_size + 99;  // 32 bits
inline constexpr std::size_t calls = header_size + 103;
inline constexpr std::size_t page_length = header_size + 105;
inline constexpr std::size_t uploads = header_size + 106;
inline constexpr std::size_t downloads = header_size + 108;
inline constexpr std::size_t bytes_today = header_size + 110;
inline constexpr std::size_t bytes_down = header_size + 184;
inline constexpr std::size_t bytes_up = header_size + 188;
inline constexpr std::size_t messages = header_size + 210;
inline constexpr std::size_t size = header_size + 400;
}  // namespace icy_user_at

// Every call is at this moment of the door's clock (local time, as every
// host but IcyBoard writes its times).
constexpr char clock_setting[] = "2027-01-04 10:03:00";
constexpr int now_minute = 10 * 60 + 3;
// IcyBoard's hosts run in this zone, five hours behind UTC.
constexpr char icy_zone[] = "EST5";
constexpr int utc_offset_minutes = 5 * 60;

// The native build's node tool, which starts whichever door is under test
// (KESTREL_DOOR), so that both builds of the door meet every host.
std::string node_tool() {
    return KESTREL_NODE_TOOL;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string padded(const std::string& s, std::size_t n, char pad) {
    std::string out = s.substr(0, n);
    out.resize(n, pad);
    return out;
}

std::string hh_mm(int minute_of_day) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d:%02d", minute_of_day / 60 % 24, minute_of_day % 60);
    return b;
}

std::string lines_of(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    return t;
}

// --- the callers ---------------------------------------------------------------

struct caller {
    std::string name;      // as the host spells it
    std::string first;     // the door's first name of the caller
    std::uint16_t number;  // the host's user number, from 1
    int allowed, used;     // minutes
    std::uint32_t bytes_up, bytes_down;
};

// One who has used 3 of 60 minutes, then another on the same node, with
// other counters (4 x 300,000 - 900,000 = 300,000 bytes, 292 K, and
// 4 x 325,000 - 900,000 = 400,000, 390 K, on the configuration's rows).
const caller first_caller{"ALEX SMITH", "ALEX", 3, 60, 3, 300000, 900000};
const caller second_caller{"BETH JONES", "BETH", 5, 90, 0, 325000, 900000};

// --- the hosts' drop files ----------------------------------------------------

// PCBOARD.SYS in PCBoard's places as the hosts fill them: fill under every
// field, text fields padded with pad.
std::string pcboard_sys_of(const caller& c, std::size_t size, char fill, char pad) {
    std::string s(size, fill);
    test::put(s, ps::display, "-1");
    test::put(s, ps::printer, " 0");
    test::put(s, ps::page_bell, " 0");
    test::put(s, ps::alarm, " 0");
    test::put(s, ps::sysop_flag, " ");
    test::put(s, ps::error_corrected, "-1");
    test::put(s, ps::graphics, "Y");
    test::put(s, ps::port_speed, "38400");
    test::put16(s, ps::user_record, c.number);
    test::put(s, ps::first_name, padded(c.first, 15, pad));
    test::put(s, 40, padded("SECRET", 12, pad));  // the password
    test::put(s, ps::full_name, padded(c.name, 25, pad));
    return s;
}

// Synchronet: 144 bytes of zeros, texts padded with spaces, "Telne" for the
// connect speed, minus the minutes used at offset 54; USERS.SYS of 258 bytes
// (version 1530, record size 218, no conference fields) with NUL-padded
// texts and the terminal's rows as the page length.
void synchronet_drop(const fs::path& dir, const caller& c) {
    std::string sys = pcboard_sys_of(c, ps::size, '\0', ' ');
    test::put(sys, ps::connect_speed, "Telne");
    test::put16(sys, ps::logon_minute, std::uint16_t(now_minute - c.used));
    test::put16(sys, ps::extra_minutes, std::uint16_t(-c.used));
    test::put(sys, ps::logon_time, hh_mm(now_minute - c.used));
    test::put16(sys, ps::time_allowed, std::uint16_t(c.allowed));
    test::put16(sys, ps::daily_k, 1000);
    test::put(sys, ps::language, "    ");
    test::put16(sys, ps::minutes_left, std::uint16_t(c.allowed - c.used));
    test::put8(sys, 111, 1);  // the node
    write_file(dir / "PCBOARD.SYS", sys);

    std::string users(us::size, '\0');
    test::put16(users, 0, 1530);
    test::put16(users, 6, 218);
    test::put(users, us::header_size, c.name);
    test::put(users, us::header_size + 25, "SPRINGFIELD");
    test::put16(users, us::security, 20);
    test::put16(users, us::calls, 12);
    test::put8(users, us::header_size + 109, 24);  // the page length
    test::put16(users, us::uploads, 4);
    test::put16(users, us::downloads, 13);
    test::put32(users, us::bytes_down, c.bytes_down);
    test::put32(users, us::bytes_up, c.bytes_up);
    test::put32(users, us::messages, 2);
    write_file(dir / "USERS.SYS", users);
}

// WWIV: pcboard.sys alone, in lower case: seconds left in the minute
// fields, logon minute 0, "3840" and a NUL for the connect speed, the
// password "XXX" and the names NUL-padded, "Engl" for the language.
void wwiv_drop(const fs::path& dir, const caller& c) {
    std::string sys = pcboard_sys_of(c, ps::size, '\0', '\0');
    test::put(sys, ps::connect_speed, std::string("3840\0", 5));
    test::put(sys, 40, std::string("XXX") + std::string(9, '\0'));
    test::put16(sys, ps::logon_minute, 0);
    test::put(sys, ps::logon_time, hh_mm(now_minute - c.used));
    const int seconds_left = (c.allowed - c.used) * 60 + 30;
    test::put16(sys, ps::time_allowed, std::uint16_t(seconds_left));
    test::put16(sys, ps::minutes_left, std::uint16_t(seconds_left));
    test::put(sys, ps::language, "Engl");
    write_file(dir / "pcboard.sys", sys);
}

// ENiGMA: DOOR.SYS, DOOR32.SYS and DORINFO1.DEF; level 30, byte counts in
// K.
void enigma_drop(const fs::path& dir, const caller& c) {
    const int left = c.allowed - c.used;
    write_file(dir / "DOOR.SYS", lines_of({"COM1:",
                                           "38400",
                                           "8",
                                           "1",
                                           "38400",
                                           "Y",
                                           "Y",
                                           "Y",
                                           "Y",
                                           c.name,
                                           "Springfield",
                                           "000-000-0000",
                                           "000-000-0000",
                                           "",
                                           "30",
                                           "12",
                                           "01/03/27",
                                           std::to_string(left * 60),
                                           std::to_string(left),
                                           "GR",
                                           "24",
                                           "N",
                                           "1",
                                           "1",
                                           "12/31/99",
                                           std::to_string(c.number),
                                           "Z",
                                           "4",
                                           "13",
                                           "0",
                                           "999999",
                                           "01/01/70",
                                           "",
                                           "",
                                           "SYSOP",
                                           c.first,
                                           "00:00",
                                           "Y",
                                           "Y",
                                           "Y",
                                           "7",
                                           "0",
                                           "01/03/27",
                                           hh_mm(now_minute - c.used),
                                           "09:00",
                                           "9999",
                                           "0",
                                           std::to_string(c.bytes_up / 1024),
                                           std::to_string(c.bytes_down / 1024),
                                           "",
                                           "0",
                                           "2"}));
    write_file(dir / "DOOR32.SYS",
               lines_of({"2", "0", "38400", "ENiGMA 1/2 v0.0.14", std::to_string(c.number), c.name,
                         c.first, "30", std::to_string(left), "1", "1"}));
    write_file(dir / "DORINFO1.DEF",
               lines_of({"KESTREL TEST BBS", "THE", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",
                         c.first, c.name.substr(c.first.size() + 1), "Springfield", "1", "30",
                         std::to_string(left), "-1"}));
}

// IcyBoard: PCBOARD.SYS of 148 bytes with "Local" as the connect speed, the
// record number from 0, 32767 in the time allowed and the daily K, the logon
// time in UTC, the minutes used at 54 and the session's limit at 109; and
// USER.SYS.
void icyboard_drop(const fs::path& dir, const caller& c) {
    std::string sys = pcboard_sys_of(c, 148, '\0', ' ');
    test::put(sys, ps::connect_speed, "Local");
    test::put16(sys, ps::user_record, std::uint16_t(c.number - 1));
    const int logon_utc = now_minute - c.used + utc_offset_minutes;
    test::put16(sys, ps::logon_minute, std::uint16_t(logon_utc));
    test::put16(sys, ps::extra_minutes, std::uint16_t(c.used));
    test::put(sys, ps::logon_time, hh_mm(logon_utc));
    test::put16(sys, ps::time_allowed, 32767);
    test::put16(sys, ps::daily_k, 32767);
    test::put(sys, ps::language, "    ");
    test::put16(sys, ps::minutes_left, std::uint16_t(c.allowed));
    write_file(dir / "PCBOARD.SYS", sys);

    namespace at = icy_user_at;
    std::string user(at::size, '\0');
    test::put16(user, 0, 1);
    test::put32(user, at::record_number, std::uint32_t(c.number - 1));
    test::put16(user, at::record_size, 400);
    test::put(user, at::name, padded(c.name, 25, ' '));
    test::put32(user, at::security, 20);
    test::put16(user, at::calls, 12);
    test::put8(user, at::page_length, 23);
    test::put16(user, at::uploads, 4);
    test::put16(user, at::downloads, 13);
    test::put32(user, at::bytes_down, c.bytes_down);
    test::put32(user, at::bytes_up, c.bytes_up);
    test::put32(user, at::messages, 2);
    write_file(dir / "USER.SYS", user);
}

// --- the hosts' launches ------------------------------------------------------

enum class host {
    synchronet_pty,     // "standard I/O": the caller's pty is the door's terminal
    synchronet_socket,  // the caller's socket at %H, telnet taken off
    wwiv_stdio,         // a pty through /bin/bash -c
    wwiv_socket,        // the socket at %H, telnet negotiated by the host
    wwiv_port,          // a port %Z on 127.0.0.1 that the door connects to
    wwiv_unix,          // a UNIX socket that the door connects to
    enigma_doorsys,     // node-pty, DOOR.SYS read
    enigma_door32,      // node-pty, DOOR32.SYS read
    icyboard,           // the door's path alone, pipes
};

// What the host tells of the caller's level and byte counts.
enum class counters {
    bytes,      // the level and the counts in bytes
    kilobytes,  // the level and the counts in K
    level,      // the level alone
    nothing,    // neither: the default level's row
};

struct host_case {
    host h;
    const char* label;
    counters told;  // what the host tells of the caller's byte counts
    // The host passes no hang-up on, so the door files get a keyboard
    // time-out.
    bool no_hang_up;
};

const host_case every_host[] = {
    {host::synchronet_pty, "Synchronet, standard I/O on a pty", counters::bytes, false},
    {host::synchronet_socket, "Synchronet, socket at descriptor 7", counters::bytes, false},
    {host::wwiv_stdio, "WWIV, STDIO on a pty through bash", counters::nothing, true},
    {host::wwiv_socket, "WWIV, telnet socket it negotiated", counters::nothing, false},
    {host::wwiv_port, "WWIV, a port the door connects to", counters::nothing, false},
    {host::enigma_doorsys, "ENiGMA, DOOR.SYS", counters::kilobytes, false},
    {host::enigma_door32, "ENiGMA, DOOR32.SYS", counters::level, false},
    {host::icyboard, "IcyBoard, the door's path alone", counters::bytes, true},
};

// What the caller earns on the configuration's rows, in K, from what the
// host told: on the rows of levels 20 and 30 four times the bytes up less
// the bytes down, at most 500,000; on the default level's row (10) its cap
// of 100,000 bytes.
long allowance_bytes(const host_case& hc, const caller& c) {
    if (hc.told == counters::nothing) return 100000;
    long up = c.bytes_up, down = c.bytes_down;
    if (hc.told == counters::kilobytes) up = up / 1024 * 1024, down = down / 1024 * 1024;
    if (hc.told == counters::level) up = down = 0;
    return std::clamp(4 * up - down, 0L, 500000L);
}

long allowance_k(const host_case& hc, const caller& c) {
    return allowance_bytes(hc, c) / 1024;
}

constexpr char title[] = "estrel 1.5 of 06-25-1991";

// The door's configuration, in a directory of its own (IcyBoard's: the
// node's, where the drop files are too), with display files named
// relative to the door's current directory, which is that directory.
void write_door_dir(const fs::path& dir, int allowance_lines) {
    std::string allow;
    for (int i = 1; i <= allowance_lines; ++i)
        allow += "ALLOWANCE LINE " + std::to_string(i) + "\r\n";
    allow += "ALLOW @FIRST@ K=$8S$ T=$TIME$ END\r\n";
    write_file(dir / "ALLOW", allow);
    write_file(dir / "FILES", "FILES\r\n");
    write_file(dir / "MSGS", "MSGS\r\n");
    write_file(dir / "KESTREL.CFG",
               "I\r\nKestrel host test\r\n0\r\nALLOW\r\nFILES\r\nMSGS\r\n"
               "10 0 0 0 100000\r\n20 4 5 10 500000\r\n30 4 0 0 500000\r\n");
}

// A host's site: a temporary root with a bin directory, the door's
// directory and the node's drop directory, whose path is 120 characters
// long (IcyBoard's door directory is its node directory).
struct site {
    fs::path root, bin, door, drop;
    explicit site(host h, int allowance_lines = 0) {
        char t[] = "/tmp/kh-XXXXXX";
        root = mkdtemp(t);
        bin = root / "bin";
        fs::create_directories(bin);
        const std::string base = (root / "bbs" / "node1-").string();
        drop = base + std::string(120 - base.size(), 'n');
        fs::create_directories(drop);
        door = h == host::icyboard ? drop : root / "doors" / "kestrel";
        fs::create_directories(door);
        write_door_dir(door, allowance_lines);
    }
    ~site() { fs::remove_all(root); }
    site(const site&) = delete;
    site& operator=(const site&) = delete;
    fs::path work() const { return drop / "kestrel-run" / "node1"; }
};

void write_drop(host h, const fs::path& dir, const caller& c) {
    switch (h) {
        case host::synchronet_pty:
        case host::synchronet_socket:
            return synchronet_drop(dir, c);
        case host::wwiv_stdio:
        case host::wwiv_socket:
        case host::wwiv_port:
        case host::wwiv_unix:
            return wwiv_drop(dir, c);
        case host::enigma_doorsys:
        case host::enigma_door32:
            return enigma_drop(dir, c);
        case host::icyboard:
            return icyboard_drop(dir, c);
    }
}

// The door line as the sysop types it into the host, run as the host runs
// it.
program::hosts::launch launch_of(host h, const site& s) {
    program::hosts::launch l;
    const std::string tool = node_tool(), drop = s.drop.string();
    const std::string config = (s.door / "KESTREL.CFG").string();
    l.cwd = s.door.string();
    l.env["KESTREL_CLOCK"] = clock_setting;
    l.env["KESTREL_DOOR"] = program::door_binary();
    // On hang-up: SIGHUP, SIGTERM 5 s later and SIGKILL 5 s after that.
    const std::vector<host_signal> synchronet_signals = {
        {seconds(0), SIGHUP}, {seconds(5), SIGTERM}, {seconds(10), SIGKILL}};
    switch (h) {
        case host::synchronet_pty:
            l.argv = {tool, "run", "synchronet", drop, config};
            l.on_hang_up = synchronet_signals;
            break;
        case host::synchronet_socket:
            l.argv = {tool, "run", "synchronet", drop, config, "--socket", "7"};
            l.line = line_kind::socket;
            l.socket_fd = 7;
            l.on_hang_up = synchronet_signals;
            break;
        case host::wwiv_stdio:
            l.shell = "/bin/bash";
            l.argv = {tool, "run", "wwiv", drop, config};
            l.errors = error_kind::caller_line;
            break;
        case host::wwiv_socket:
            l.shell = "/bin/bash";
            l.argv = {tool, "run", "wwiv", drop, config, "--socket", "5"};
            l.line = line_kind::socket;
            l.socket_fd = 5;
            l.host_telnet = true;
            // SIGKILL: given here two seconds after the hang-up, the time a
            // door has to finish.
            l.on_hang_up = {{seconds(2), SIGKILL}};
            break;
        case host::wwiv_port:
        case host::wwiv_unix: {
            l.shell = "/bin/bash";
            l.line = line_kind::door_connects;
            std::string far_end;
            if (h == host::wwiv_port) {
                l.listen_at = "tcp:0";
                far_end = "tcp:127.0.0.1:{port},raw";
            } else {
                const std::string path = (s.root / "wwiv.sock").string();
                l.listen_at = "unix:" + path;
                far_end = "unix:" + path;
            }
            l.argv = {tool, "run", "wwiv", drop, config, "--far-end", far_end};
            l.on_hang_up = {{seconds(2), SIGKILL}};
            break;
        }
        case host::enigma_doorsys:
        case host::enigma_door32:
            l.argv = {tool, "run", h == host::enigma_doorsys ? "doorsys" : "door32", drop, config};
            l.errors = error_kind::caller_line;
            l.utf8_canonical = true;
            l.on_hang_up = {{seconds(0), SIGHUP}};
            break;
        case host::icyboard: {
            const fs::path named = s.bin / "kestrel-icyboard";
            if (!fs::exists(fs::symlink_status(named))) fs::create_symlink(tool, named);
            l.argv = {named.string()};
            l.line = line_kind::pipes;
            l.errors = error_kind::host_terminal;
            l.env["TZ"] = icy_zone;
            break;
        }
    }
    return l;
}

// Every file the host has in the drop directory (the work area of the
// node tool left out), by name.
std::map<std::string, std::string> host_files(const site& s) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(s.drop);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == "kestrel-run") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[fs::relative(it->path(), s.drop).string()] = read_file(it->path());
    }
    return files;
}

struct call {
    program::hosts::outcome result;
    std::map<std::string, std::string> before, after;
    std::string work_pcboard_sys, work_users_sys, work_pcboard_dat, door_err;
};

call make_call(host h, const site& s, const caller& c,
               const std::vector<program::caller_step>& conversation = {},
               const std::function<void(program::hosts::launch&)>& adjust = {}) {
    write_drop(h, s.drop, c);
    call out;
    out.before = host_files(s);
    program::hosts::launch l = launch_of(h, s);
    l.conversation = conversation;
    if (adjust) adjust(l);
    out.result = program::hosts::run(l);
    out.after = host_files(s);
    out.work_pcboard_sys = read_file(s.work() / "PCBOARD.SYS");
    out.work_users_sys = read_file(s.work() / "USERS.SYS");
    out.work_pcboard_dat = read_file(s.work() / "PCBOARD.DAT");
    if (fs::exists(s.door / "$door.err")) out.door_err = read_file(s.door / "$door.err");
    return out;
}

// PCBOARD.DAT's line n (from 1).
std::string dat_line(const std::string& dat, int n) {
    std::size_t at = 0;
    for (int i = 1; i < n && at != std::string::npos; ++i) {
        at = dat.find("\r\n", at);
        if (at != std::string::npos) at += 2;
    }
    if (at == std::string::npos) return {};
    return dat.substr(at, dat.find("\r\n", at) - at);
}

std::string allowance_line(const host_case& hc, const caller& c) {
    return "ALLOW " + c.first + " K=" + std::to_string(allowance_k(hc, c)) +
           " T=" + std::to_string(c.allowed - c.used) + " END\r\n";
}

// The door ran to its end for this caller with the time and allowance the
// host meant, and the host's files are as it wrote them.
void expect_whole_call(const host_case& hc, const caller& c, const call& k) {
    const program::hosts::outcome& r = k.result;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0) << k.door_err;
    EXPECT_EQ(k.door_err, "");
    // The title and the allowance once each: nothing of the sysop's screen
    // and nothing of the node tool's reports came along.
    EXPECT_EQ(test::count_of(r.caller, title), 1) << r.caller;
    EXPECT_EQ(test::count_of(r.caller, allowance_line(hc, c)), 1) << r.caller;
    EXPECT_THAT(r.caller, Not(HasSubstr("\x1B[?1049h")));
    EXPECT_THAT(r.caller, Not(HasSubstr("kestrel-node")));
    // The door's files: the minutes left and the allowance handed back.
    ASSERT_GE(k.work_pcboard_sys.size(), ps::size);
    EXPECT_EQ(test::le16_signed_at(k.work_pcboard_sys, ps::minutes_left), c.allowed - c.used);
    EXPECT_EQ(test::le16_at(k.work_pcboard_sys, ps::daily_k), allowance_k(hc, c));
    EXPECT_EQ(dat_line(k.work_pcboard_dat, 89), hc.no_hang_up ? "5" : "0");
    EXPECT_EQ(k.after, k.before);
}

const host_case& case_of(host h) {
    for (const host_case& hc : every_host)
        if (hc.h == h) return hc;
    return every_host[0];
}

TEST(HostLaunch, EachHostsCallersGetTheirOwnTimeAndAllowanceAndTheHostsFilesStay) {
    std::vector<std::future<std::pair<call, call>>> runs;
    std::vector<std::unique_ptr<site>> sites;
    for (const host_case& hc : every_host) {
        const site& s = *sites.emplace_back(std::make_unique<site>(hc.h));
        runs.push_back(std::async(std::launch::async, [&hc, &s] {
            call one = make_call(hc.h, s, first_caller);
            call two = make_call(hc.h, s, second_caller);
            return std::make_pair(std::move(one), std::move(two));
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(every_host[i].label);
        const auto [one, two] = runs[i].get();
        {
            SCOPED_TRACE("the first caller, 3 of 60 minutes used");
            expect_whole_call(every_host[i], first_caller, one);
        }
        {
            SCOPED_TRACE("the second caller on the node");
            expect_whole_call(every_host[i], second_caller, two);
            EXPECT_THAT(two.result.caller, Not(HasSubstr("ALEX")));
        }
    }
}

// Hang-ups at the More prompt of a long allowance file, each host's own way
// (its signals in order while the door runs), and the allowance written
// back whole to the door's files, the host's left alone.
void expect_hang_up_written_back(const std::vector<host>& hosts) {
    std::vector<std::unique_ptr<site>> sites;
    std::vector<std::future<call>> runs;
    for (host h : hosts) {
        const site& s = *sites.emplace_back(std::make_unique<site>(h, 60));
        runs.push_back(std::async(std::launch::async, [h, &s] {
            return make_call(h, s, first_caller, {{"More:", "", true}});
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const host_case& hc = case_of(hosts[i]);
        SCOPED_TRACE(hc.label);
        const call k = runs[i].get();
        EXPECT_TRUE(k.result.hung_up) << k.result.caller;
        EXPECT_FALSE(k.result.timed_out);
        EXPECT_EQ(k.result.signal, 0) << "signals sent: " << k.result.signals_sent.size();
        EXPECT_EQ(k.result.exit_code, 0) << k.door_err;
        ASSERT_EQ(k.work_users_sys.size(), us::size);
        EXPECT_EQ(static_cast<std::uint8_t>(k.work_users_sys[us::updated]), 1);
        EXPECT_EQ(test::le32_signed_at(k.work_users_sys, us::bytes_today),
                  -allowance_bytes(hc, first_caller));
        // (PCBOARD.SYS comes back with the caller logged off, as after any
        // lost carrier.)
        EXPECT_GE(k.work_pcboard_sys.size(), ps::size);
        EXPECT_EQ(k.after, k.before);
    }
}

TEST(HostLaunch, AHangUpAtAMorePromptWritesBackWhole) {
    expect_hang_up_written_back(
        {host::synchronet_pty, host::synchronet_socket, host::enigma_doorsys, host::enigma_door32});
}

// WWIV's STDIO pump stops reading the pty when it sees the door has ended
// (here at 100 K a second): the last lines of a long file sent non-stop
// must have reached the caller by then.
TEST(HostLaunch, WwivsStdioPumpGetsTheDoorsLastLines) {
    const host_case& hc = case_of(host::wwiv_stdio);
    site s(hc.h, 400);
    const call k =
        make_call(hc.h, s, first_caller, {{"More:", "NS\r"}}, [](program::hosts::launch& l) {
            l.stops_reading_at_exit = true;
            l.pump_bytes_per_tick = 1024;
        });
    EXPECT_EQ(k.result.exit_code, 0) << k.door_err;
    EXPECT_THAT(k.result.caller, HasSubstr("ALLOWANCE LINE 400\r\n"));
    EXPECT_THAT(k.result.caller, HasSubstr(allowance_line(hc, first_caller)));
}

// --- the hang-up, the host's log and the UNIX socket ------------------------

// The 2-second hang-up: WWIV's SIGKILL, two seconds after the caller went,
// must find the door gone with its files written back.
TEST(HostLaunch, WwivsSigkillFindsTheDoorGoneAndItsFilesWrittenBack) {
    expect_hang_up_written_back({host::wwiv_socket, host::wwiv_port});
}

// Standard error without screen text: the host logs every line of it, and
// none of them is the caller's screen.
TEST(HostLaunch, TheHostsLogGetsNoScreenText) {
    for (host h : {host::synchronet_pty, host::synchronet_socket, host::wwiv_socket}) {
        const host_case& hc = case_of(h);
        SCOPED_TRACE(hc.label);
        site s(h);
        const call k = make_call(h, s, first_caller);
        EXPECT_EQ(k.result.exit_code, 0) << k.door_err;
        for (const std::string& line : k.result.log) {
            EXPECT_THAT(line, Not(HasSubstr(title)));
            EXPECT_THAT(line, Not(HasSubstr("ALLOW ")));
        }
    }
}

// The unix:PATH far end: WWIV's UNIX socket the door connects to.
TEST(HostLaunch, WwivsUnixSocketCallerGetsTheDoor) {
    const host_case hc = {host::wwiv_unix, "WWIV, a UNIX socket", counters::nothing, false};
    site s(hc.h);
    const call one = make_call(hc.h, s, first_caller);
    expect_whole_call(hc, first_caller, one);
    site hang(hc.h, 60);
    const call k = make_call(hc.h, hang, first_caller, {{"More:", "", true}});
    EXPECT_EQ(k.result.signal, 0);
    EXPECT_EQ(test::le32_signed_at(k.work_users_sys, us::bytes_today),
              -allowance_bytes(hc, first_caller));
}

}  // namespace
