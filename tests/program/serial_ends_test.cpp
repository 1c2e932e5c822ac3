// The caller's line at its other far ends, run as a BBS runs the door: a
// telnet caller on a port the door listens on (KESTREL_COM1=listen:...),
// who must be put into character mode without local echo and receive the
// door's bytes with 0xFF doubled; a BBS host that listens on a UNIX socket
// for the door to connect (KESTREL_COM1=unix:...), raw or with the door's
// code page 437 in UTF-8; and a serial port that is a pseudo-terminal
// (KESTREL_COM1=/dev/pts/N), which the door must put into raw mode and give
// back as it found it. In each, the caller receives
// exactly what a caller on a plain socket receives, and the door files are
// written back as for that caller.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program/node_files.h"
#include "program/remote_call.h"
#include "program/run_door.h"
#include "program/telnet_client.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;
using clock_type = std::chrono::steady_clock;

namespace ps = test::pcbsys_at;
namespace us = test::users_sys_at;

using program::allowance_bytes;
using program::allowance_k;
using program::ansi_title;

// The allowance file has 0xFF bytes in it (a blank in code page 437), one
// alone and two together, which a telnet caller must receive doubled.
constexpr char allowance_file[] = "ALLOW \xFF K=$8S$ \xFF\xFF END\r\n";
constexpr char allowance_shown[] = "ALLOW \xFF K=292 \xFF\xFF END\r\n";
constexpr char config_title[] = "Kestrel line test";

// A remote call on COM1 with the interrupt-driven driver and an allowance
// file with 0xFF in it; the caller's line is left to the test.
program::door_run remote_call(const temp_node& node) {
    return program::remote_call(node, config_title, allowance_file);
}

// The same call with the caller on a socket pair (fd:3): what every other far
// end must deliver byte for byte.
program::door_result socket_call(const temp_node& node) {
    return program::socket_call(node, config_title, allowance_file);
}

// The run ended normally, handed the allowance back, and wrote the door files
// exactly as the call on a socket did.
void expect_call_completed(const program::door_result& res, const temp_node& node,
                           const temp_node& reference) {
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(res.screen, Not(HasSubstr("Carrier Lost")));
    EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");
    EXPECT_TRUE(node.written("USERS.SYS"));
    EXPECT_TRUE(node.written("PCBOARD.SYS"));
    const std::string users_sys = node.read_node("USERS.SYS");
    const std::string pcboard_sys = node.read_node("PCBOARD.SYS");
    EXPECT_EQ(test::le32_signed_at(users_sys, us::bytes_today), allowance_bytes);
    EXPECT_EQ(test::le16_at(pcboard_sys, ps::daily_k), allowance_k);
    EXPECT_THAT(test::differing_offsets(users_sys, reference.read_node("USERS.SYS")),
                ::testing::IsEmpty());
    EXPECT_THAT(test::differing_offsets(pcboard_sys, reference.read_node("PCBOARD.SYS")),
                ::testing::IsEmpty());
}

// --- a telnet caller ----------------------------------------------------------

using namespace program::telnet;
using program::connect_when_listening;
using program::free_port;
using program::negotiation;
using program::telnet_client;

struct telnet_call {
    program::door_result door;
    telnet_client client;
    bool connected = false;
};

// Runs the door listening on a free port and calls it as a telnet client that
// offers its terminal type and window size at once, answers every
// negotiation, and reads until the door closes the connection.
telnet_call call_by_telnet(const temp_node& node) {
    telnet_call call;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int port = free_port();
        program::door_run r = remote_call(node);
        r.env["KESTREL_COM1"] = "listen:127.0.0.1:" + std::to_string(port);
        auto door = std::async(std::launch::async, program::run, r);
        const auto deadline = clock_type::now() + std::chrono::seconds(30);
        const int s = connect_when_listening(port, door, deadline);
        call.connected = s >= 0;
        if (s >= 0) {
            const std::uint8_t hello[] = {iac, will, opt_ttype, iac, will, opt_naws};
            bool open = ::send(s, hello, sizeof hello, MSG_NOSIGNAL) == sizeof hello;
            while (open) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - clock_type::now());
                pollfd p{s, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
                std::uint8_t buf[4096];
                const ssize_t got = ::recv(s, buf, sizeof buf, 0);
                if (got < 0 && errno == EINTR) continue;
                open = got > 0;
                if (!open) break;
                std::string reply;
                call.client.receive(buf, static_cast<std::size_t>(got), reply);
                if (!reply.empty()) ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(s);
        }
        call.door = door.get();
        // Somebody else took the port between its test and the door's bind:
        // a fresh node and another port.
        if (call.connected || call.door.err.find("cannot listen") == std::string::npos) break;
        for (const std::string& name : node.node_listing()) node.remove_node(name);
        std::filesystem::remove(node.root_file("$door.err"));
    }
    return call;
}

TEST(SerialEnds, TelnetCallerGetsCharacterModeAndTheDoorsBytesWithFFDoubled) {
    temp_node reference_node, node;
    auto reference = std::async(std::launch::async, socket_call, std::cref(reference_node));
    const telnet_call call = call_by_telnet(node);
    const program::door_result expected = reference.get();
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    ASSERT_TRUE(call.connected) << call.door.err;

    const telnet_client& c = call.client;
    // Character mode before anything else: the door echoes and suppresses
    // go-ahead, so the client neither echoes locally nor waits for a line end.
    const std::vector<negotiation> offer = {
        {will, opt_echo, 0}, {will, opt_sga, 0}, {do_, opt_sga, 0}, {dont, opt_linemode, 0}};
    ASSERT_GE(c.negotiations.size(), offer.size()) << c.wire;
    EXPECT_TRUE(std::equal(offer.begin(), offer.end(), c.negotiations.begin()));
    // The client's own offers are refused.
    for (std::uint8_t refused : {opt_ttype, opt_naws}) {
        SCOPED_TRACE(int(refused));
        EXPECT_THAT(c.negotiations,
                    ::testing::Contains(::testing::Field(&negotiation::option, refused)));
        for (const negotiation& n : c.negotiations) {
            if (n.option == refused) {
                EXPECT_EQ(n.verb, dont);
            }
        }
    }
    // Nothing else is asked of the client.
    for (const negotiation& n : c.negotiations)
        EXPECT_TRUE(n.option == opt_echo || n.option == opt_sga || n.option == opt_linemode ||
                    n.option == opt_ttype || n.option == opt_naws)
            << int(n.verb) << " " << int(n.option);

    // The door's bytes are those of a caller on a plain socket, the title in
    // ANSI colours among them, and each 0xFF came doubled.
    EXPECT_EQ(c.data, expected.caller);
    EXPECT_EQ(c.data.substr(0, sizeof ansi_title - 1), ansi_title);
    EXPECT_THAT(c.data, HasSubstr(allowance_shown));
    EXPECT_EQ(c.escaped_ff, 3);
    EXPECT_THAT(c.wire, HasSubstr("ALLOW \xFF\xFF K=292 \xFF\xFF\xFF\xFF END\r\n"));
    expect_call_completed(call.door, node, reference_node);
}

// --- a BBS host on a UNIX socket --------------------------------------------

// A directory of the test's own for the host's socket, removed at the end.
struct socket_dir {
    std::string path;
    socket_dir() {
        char name[] = "/tmp/kestrel-host-XXXXXX";
        if (::mkdtemp(name) != nullptr) path = name;
    }
    ~socket_dir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

struct unix_host_call {
    program::door_result door;
    std::string received;
    bool connected = false;
};

// Listens on a UNIX socket, runs the door with KESTREL_COM1=unix:PATH and
// the options given, takes its connection and reads until the door closes
// it.
unix_host_call call_from_unix_host(program::door_run r, const std::string& options) {
    unix_host_call call;
    socket_dir dir;
    const std::string path = dir.path + "/node1.sock";
    const int host = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (dir.path.empty() || host < 0 ||
        ::bind(host, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(host, 1) != 0) {
        ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
        if (host >= 0) ::close(host);
        return call;
    }
    r.env["KESTREL_COM1"] = "unix:" + path + options;
    auto door = std::async(std::launch::async, program::run, r);
    const auto deadline = clock_type::now() + std::chrono::seconds(60);
    int s = -1;
    while (s < 0 && clock_type::now() < deadline &&
           door.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        pollfd p{host, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) s = ::accept4(host, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ::close(host);
    call.connected = s >= 0;
    while (s >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        pollfd p{s, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t got = ::recv(s, buf, sizeof buf, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        call.received.append(buf, static_cast<std::size_t>(got));
    }
    if (s >= 0) ::close(s);
    call.door = door.get();
    return call;
}

// A host that has handled telnet: raw bytes, exactly those of a caller on a
// socket the BBS passed on, 0xFF once each.
TEST(SerialEnds, UnixSocketHostGetsExactlyWhatASocketCallerGets) {
    temp_node reference_node, node;
    auto reference = std::async(std::launch::async, socket_call, std::cref(reference_node));
    const unix_host_call call = call_from_unix_host(remote_call(node), "");
    const program::door_result expected = reference.get();
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    ASSERT_TRUE(call.connected) << call.door.err;
    EXPECT_EQ(call.received, expected.caller);
    EXPECT_EQ(call.received.substr(0, sizeof ansi_title - 1), ansi_title);
    EXPECT_THAT(call.received, HasSubstr(allowance_shown));
    expect_call_completed(call.door, node, reference_node);
}

// An allowance file drawn in code page 437, and the UTF-8 each of its
// characters is on a UTF-8 terminal.
constexpr char boxed_allowance[] =
    "\xC9\xCD\xCD\xBB\r\n\xBA ALLOW \xFF K=$8S$ \xB0\xB1\xB2\xDB \x82 \xBA\r\n\xC8\xCD\xCD\xBC\r\n";
const std::map<char, std::string> boxed_utf8 = {
    {'\xC9', "╔"}, {'\xCD', "═"}, {'\xBB', "╗"}, {'\xBA', "║"}, {'\xC8', "╚"}, {'\xBC', "╝"},
    {'\xB0', "░"}, {'\xB1', "▒"}, {'\xB2', "▓"}, {'\xDB', "█"}, {'\x82', "é"}, {'\xFF', "\u00A0"},
};

TEST(SerialEnds, Utf8OptionSendsTheCodePage437CharactersAsUtf8) {
    temp_node reference_node, node;
    auto reference = std::async(std::launch::async, [&] {
        return program::socket_call(reference_node, config_title, boxed_allowance);
    });
    const unix_host_call call =
        call_from_unix_host(program::remote_call(node, config_title, boxed_allowance), ",utf8");
    const program::door_result expected = reference.get();
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    ASSERT_TRUE(call.connected) << call.door.err;

    // What a code page 437 caller gets, each character above ASCII in UTF-8;
    // the ANSI colours and everything else byte for byte.
    std::string translated;
    for (char c : expected.caller) {
        if (static_cast<unsigned char>(c) < 0x80) {
            translated.push_back(c);
            continue;
        }
        const auto it = boxed_utf8.find(c);
        ASSERT_NE(it, boxed_utf8.end()) << "byte " << int(static_cast<unsigned char>(c));
        translated += it->second;
    }
    EXPECT_EQ(call.received, translated);
    EXPECT_EQ(call.received.substr(0, sizeof ansi_title - 1), ansi_title);
    EXPECT_THAT(call.received, HasSubstr("╔══╗\r\n║ ALLOW \u00A0 K=292 ░▒▓█ é ║\r\n╚══╝\r\n"));
    EXPECT_FALSE(call.door.timed_out);
    EXPECT_EQ(call.door.exit_code, 0) << call.door.err;
    EXPECT_THAT(
        test::differing_offsets(node.read_node("USERS.SYS"), reference_node.read_node("USERS.SYS")),
        ::testing::IsEmpty());
    EXPECT_THAT(test::differing_offsets(node.read_node("PCBOARD.SYS"),
                                        reference_node.read_node("PCBOARD.SYS")),
                ::testing::IsEmpty());
}

// --- a pseudo-terminal as the serial port ---------------------------------

struct pty_pair {
    int master = -1;
    int slave = -1;  // the test's own hold on the far side
    std::string slave_path;
    ~pty_pair() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

// Opens a pseudo-terminal; false (with the reason) where the host has none.
bool open_pty(pty_pair& p, std::string& why) {
    p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0) {
        why = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    if (::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0) {
        why = std::string("grantpt/unlockpt: ") + std::strerror(errno);
        return false;
    }
    const char* name = ::ptsname(p.master);
    if (name == nullptr) {
        why = "ptsname failed";
        return false;
    }
    p.slave_path = name;
    // Held open by the test as well, so that the master end does not see a
    // hang-up before the door opens the device or after it closes it, and so
    // that its settings can be read once the door is gone.
    p.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave < 0) {
        why = "cannot open " + p.slave_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Reads what reaches the master until the door has ended, then what is left;
// or, with a non-empty until, only until that text has arrived.
std::string read_master(int master, std::future<program::door_result>& door,
                        std::string_view until = {}) {
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string got;
    auto drain = [&] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;
            }
        }
    };
    while (door.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) drain();
        if (!until.empty() && got.find(until) != std::string::npos) return got;
    }
    drain();
    return got;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(SerialEnds, PseudoTerminalIsARawSerialPortWithCarrierWhileOpen) {
    pty_pair pty;
    std::string why;
    if (!open_pty(pty, why)) GTEST_SKIP() << "no pseudo-terminal: " << why;
    // A terminal as a login leaves it: line editing, echo, and LF sent as
    // CR LF, which would turn each of the door's CR LF into CR CR LF.
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    before.c_oflag |= OPOST | ONLCR;
    before.c_iflag |= ICRNL;
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);

    temp_node reference_node, node;
    auto reference = std::async(std::launch::async, socket_call, std::cref(reference_node));
    program::door_run run = remote_call(node);
    run.env["KESTREL_COM1"] = pty.slave_path;
    auto door = std::async(std::launch::async, program::run, run);
    const std::string received = read_master(pty.master, door);
    const program::door_result res = door.get();
    const program::door_result expected = reference.get();
    ASSERT_EQ(expected.exit_code, 0) << expected.err;

    // The bytes arrive exactly as sent: no CR LF translation, nothing added.
    EXPECT_EQ(received, expected.caller) << res.err;
    EXPECT_EQ(received.substr(0, sizeof ansi_title - 1), ansi_title);
    EXPECT_THAT(received, HasSubstr(allowance_shown));
    EXPECT_THAT(received, Not(HasSubstr("\r\r\n")));
    // A pseudo-terminal has no modem lines: carrier while the device is open,
    // so the call runs to its end.
    expect_call_completed(res, node, reference_node);
    // The device is left with the settings it had.
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(same_settings(before, after))
        << std::hex << "oflag " << before.c_oflag << " -> " << after.c_oflag << ", lflag "
        << before.c_lflag << " -> " << after.c_lflag << ", iflag " << before.c_iflag << " -> "
        << after.c_iflag;
}

// Closing the master end hangs the device up, which is what a dropped
// carrier is on a line without modem lines: the call ends in order.
TEST(SerialEnds, PseudoTerminalHangUpIsACarrierLoss) {
    pty_pair pty;
    std::string why;
    if (!open_pty(pty, why)) GTEST_SKIP() << "no pseudo-terminal: " << why;
    ::close(pty.slave);
    pty.slave = -1;

    temp_node node;
    program::door_run run = remote_call(node);
    run.env["KESTREL_COM1"] = pty.slave_path;
    auto door = std::async(std::launch::async, program::run, run);
    // The title comes before the door's half-second pause: the hang-up lands
    // in it, before the allowance file.
    const std::string received = read_master(pty.master, door, "1991\r\n");
    ::close(pty.master);
    pty.master = -1;
    const program::door_result res = door.get();

    EXPECT_THAT(received, HasSubstr(ansi_title));
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    const std::string lost = "Carrier Lost ...";
    std::size_t reports = 0;
    for (std::size_t at = res.screen.find(lost); at != std::string::npos;
         at = res.screen.find(lost, at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << res.screen;
    EXPECT_THAT(node.read_node("CALLER"), HasSubstr("      Carrier Lost ..."));
    // The ended call blanks the caller's part of PCBOARD.SYS.
    EXPECT_TRUE(node.written("PCBOARD.SYS"));
    EXPECT_NE(node.read_node("PCBOARD.SYS"), test::pcboard_sys_bytes());
}

}  // namespace
