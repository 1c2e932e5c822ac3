#include "platform/line/line_select.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos/dos_system.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_pair.h"
#include "platform/line/line_pty.h"
#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

using line::far_end_kind;

const char* kind_name(far_end_kind k) {
    switch (k) {
        case far_end_kind::none:
            return "none";
        case far_end_kind::stdio:
            return "stdio";
        case far_end_kind::fd:
            return "fd";
        case far_end_kind::tcp:
            return "tcp";
        case far_end_kind::unix_socket:
            return "unix";
        case far_end_kind::listen:
            return "listen";
        case far_end_kind::tty:
            return "tty";
    }
    return "?";
}

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineSelect : public platformtest::clean_machine {};

TEST_F(LineSelect, SettingsTable) {
    struct row {
        const char* setting;
        far_end_kind kind;
        int fd;
        const char* host;
        const char* port;
        const char* path;
        bool telnet;
        bool offer;
        bool error;
        bool utf8 = false;
    };
    const far_end_kind none = far_end_kind::none, stdio = far_end_kind::stdio,
                       fd = far_end_kind::fd, tcp = far_end_kind::tcp,
                       unix_socket = far_end_kind::unix_socket, listen = far_end_kind::listen,
                       tty = far_end_kind::tty;
    const row rows[] = {
        // No setting: the caller on standard input and output, whatever
        // they are.
        {"", stdio, -1, "", "", "", false, false, false},
        {"none", none, -1, "", "", "", false, false, false},
        {"stdio", stdio, -1, "", "", "", false, false, false},
        {"STDIO", stdio, -1, "", "", "", false, false, false},
        {"stdio,telnet", stdio, -1, "", "", "", true, true, false},
        {"stdio,telnet-quiet", stdio, -1, "", "", "", true, false, false},
        {"fd:5", fd, 5, "", "", "", false, false, false},
        {"fd:0", fd, 0, "", "", "", false, false, false},
        // fd:N,telnet starts the negotiation as listen: does; telnet-quiet is
        // for a host that already did it.
        {"fd:12,telnet", fd, 12, "", "", "", true, true, false},
        {"fd:12,Telnet-Quiet", fd, 12, "", "", "", true, false, false},
        {"fd:12,raw", fd, 12, "", "", "", false, false, false},
        {"tcp:bbs.example:23", tcp, -1, "bbs.example", "23", "", true, true, false},
        {"tcp:127.0.0.1:2323,raw", tcp, -1, "127.0.0.1", "2323", "", false, false, false},
        {"tcp:[::1]:23", tcp, -1, "::1", "23", "", true, true, false},
        {"listen:2323", listen, -1, "", "2323", "", true, true, false},
        {"listen:2323,telnet-quiet", listen, -1, "", "2323", "", true, false, false},
        {"listen:127.0.0.1:2323", listen, -1, "127.0.0.1", "2323", "", true, true, false},
        {"listen:[::]:65535", listen, -1, "::", "65535", "", true, true, false},
        {"/dev/ttyS0", tty, -1, "", "", "/dev/ttyS0", false, false, false},
        {"/dev/serial/by-id/usb-x,y", tty, -1, "", "", "/dev/serial/by-id/usb-x,y", false, false,
         false},
        // A host that listens on a UNIX socket has handled telnet: raw
        // unless asked; the path runs to the first comma, colons and all.
        {"unix:/run/bbs/node1.sock", unix_socket, -1, "", "", "/run/bbs/node1.sock", false, false,
         false},
        {"UNIX:node1.sock,telnet", unix_socket, -1, "", "", "node1.sock", true, true, false},
        {"unix:/run/a:b,telnet-quiet", unix_socket, -1, "", "", "/run/a:b", true, false, false},
        {"unix:/s,raw", unix_socket, -1, "", "", "/s", false, false, false},
        // Several options, in any order.
        {"fd:3,utf8", fd, 3, "", "", "", false, false, false, true},
        {"fd:3,telnet,utf8", fd, 3, "", "", "", true, true, false, true},
        {"fd:3,UTF8,telnet-quiet", fd, 3, "", "", "", true, false, false, true},
        {"stdio,utf8", stdio, -1, "", "", "", false, false, false, true},
        {"tcp:bbs.example:23,utf8", tcp, -1, "bbs.example", "23", "", true, true, false, true},
        {"tcp:127.0.0.1:2323,utf8,raw", tcp, -1, "127.0.0.1", "2323", "", false, false, false,
         true},
        {"listen:2323,raw,utf8", listen, -1, "", "2323", "", false, false, false, true},
        {"unix:/s,utf8,telnet", unix_socket, -1, "", "", "/s", true, true, false, true},
        // A device path takes no options: its commas are its own.
        {"/dev/ttyS0,utf8", tty, -1, "", "", "/dev/ttyS0,utf8", false, false, false},
        // Wrong settings: no far end and a reason.
        {"fd:", none, -1, "", "", "", false, false, true},
        {"fd:-1", none, -1, "", "", "", false, false, true},
        {"fd:x", none, -1, "", "", "", false, false, true},
        {"fd:99999999999", none, -1, "", "", "", false, false, true},
        {"fd:5,telnets", none, -1, "", "", "", false, false, true},
        {"fd:5,telnet-", none, -1, "", "", "", false, false, true},
        {"tcp:host", none, -1, "", "", "", false, false, true},
        {"tcp::23", none, -1, "", "", "", false, false, true},
        {"tcp:host:0", none, -1, "", "", "", false, false, true},
        {"tcp:host:65536", none, -1, "", "", "", false, false, true},
        {"tcp:host:telnet", none, -1, "", "", "", false, false, true},
        {"tcp:[::1]23", none, -1, "", "", "", false, false, true},
        {"listen:", none, -1, "", "", "", false, false, true},
        {"listen::23", none, -1, "", "", "", false, false, true},
        {"stdio:1", none, -1, "", "", "", false, false, true},
        {"none,raw", none, -1, "", "", "", false, false, true},
        {"none,utf8", none, -1, "", "", "", false, false, true},
        {"unix:", none, -1, "", "", "", false, false, true},
        {"unix:,utf8", none, -1, "", "", "", false, false, true},
        {"unix", none, -1, "", "", "", false, false, true},
        {"fd:3,", none, -1, "", "", "", false, false, true},
        {"fd:3,,utf8", none, -1, "", "", "", false, false, true},
        {"fd:3,utf8,", none, -1, "", "", "", false, false, true},
        {"fd:3,utf-8", none, -1, "", "", "", false, false, true},
        {"fd:3,utf8,utf8", none, -1, "", "", "", false, false, true},
        {"fd:3,raw,raw", none, -1, "", "", "", false, false, true},
        {"fd:3,telnet,raw", none, -1, "", "", "", false, false, true},
        {"tcp:host:23,telnet-quiet,utf8,telnet", none, -1, "", "", "", false, false, true},
        {"tcp:host:23,utf8,bogus", none, -1, "", "", "", false, false, true},
        {"tcp:host:23 ,utf8", none, -1, "", "", "", false, false, true},
        {"COM1", none, -1, "", "", "", false, false, true},
        {"ttyS0", none, -1, "", "", "", false, false, true},
    };
    for (const row& r : rows) {
        const line::far_end_choice c = line::parse_far_end(r.setting);
        const std::string where = std::string("\"") + r.setting + "\"";
        EXPECT_STREQ(kind_name(c.kind), kind_name(r.kind)) << where;
        EXPECT_EQ(!c.error.empty(), r.error) << where << " error: " << c.error;
        if (r.error || r.kind == none) continue;
        EXPECT_EQ(c.fd, r.fd) << where;
        EXPECT_EQ(c.host, r.host) << where;
        EXPECT_EQ(c.port, r.port) << where;
        EXPECT_EQ(c.path, r.path) << where;
        EXPECT_EQ(c.telnet, r.telnet) << where;
        EXPECT_EQ(c.offer, r.offer) << where;
        EXPECT_EQ(c.utf8, r.utf8) << where;
    }
}

TEST_F(LineSelect, FarEndForAnInheritedSocket) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    dos::setenv("KESTREL_COM2", "fd:" + std::to_string(sv[0]));
    // A copy of the descriptor shows its status flags after the far end has
    // closed its own: made non-blocking for the call, then put back.
    const int copy = dup(sv[0]);
    const int before = fcntl(copy, F_GETFL);
    ASSERT_EQ(before & O_NONBLOCK, 0);
    auto f = line::far_end_for(2);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fcntl(copy, F_GETFL) & O_NONBLOCK, 0);
    line_test::write_peer(sv[1], "k");
    EXPECT_EQ(line_test::read_from(*f, 1), "k");
    f.reset();
    EXPECT_EQ(fcntl(copy, F_GETFL), before);
    dos::unsetenv("KESTREL_COM2");
    close(copy);
    close(sv[1]);
}

TEST_F(LineSelect, TheComPortsTakeTheirFarEndsFromTheSetting) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    dos::setenv("KESTREL_COM3", "fd:" + std::to_string(sv[0]) + ",telnet");
    line::install_far_end_factory();
    auto f = hw::get_far_end_factory()(3);
    ASSERT_NE(f, nullptr);
    // ",telnet" starts the negotiation for character mode at once: WILL ECHO,
    // WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD, DONT LINEMODE.
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfe\x22";
    // The 12 bytes of the offer must be read off first; otherwise the next 2-byte read would
    // return "\xff\xfb" from its start instead of the escaped data byte.
    EXPECT_EQ(line_test::read_peer(sv[1], offer.size()), offer);
    // 0xFF introduces a telnet command, so a data byte of that value is doubled on the wire.
    line_test::write_all(*f, "\xff");
    EXPECT_EQ(line_test::read_peer(sv[1], 2), "\xff\xff");
    // The first far end goes before sv is filled with a new pair, so nothing still uses the old
    // connection when its other end is closed.
    f.reset();
    close(sv[1]);
    // ",telnet-quiet": the host has negotiated already; the door says nothing
    // of its own.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    dos::setenv("KESTREL_COM3", "fd:" + std::to_string(sv[0]) + ",telnet-quiet");
    // The factory installed earlier is still in place; calling it again picks up the changed
    // setting.
    f = hw::get_far_end_factory()(3);
    ASSERT_NE(f, nullptr);
    line_test::write_all(*f, "A\xff");
    // An offer would have come first and made these bytes "\xff\xfb\x01". Reading "A" at the front
    // shows that none was sent, while the doubled 0xFF shows that telnet coding is still on.
    EXPECT_EQ(line_test::read_peer(sv[1], 3), "A\xff\xff");
    hw::set_far_end_factory(nullptr);
    dos::unsetenv("KESTREL_COM3");
    close(sv[1]);
}

// A descriptor the BBS did not hand over is not the caller's line, even
// when the door's own files have taken its number by the time the port
// opens: the door asks at its start.
TEST_F(LineSelect, ADescriptorClosedAtTheStartIsNoLineLater) {
    const int spare = dup(0);
    const int file = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    ASSERT_GE(file, 0);
    close(spare);
    dos::setenv("KESTREL_COM1", "fd:" + std::to_string(spare));
    line::install_far_end_factory();
    ASSERT_EQ(dup2(file, spare), spare);
    close(file);
    hw::uart16550* u = hw::attach_com(1, 0x3F8, 4);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->far_end(), nullptr);
    const std::string says = "KESTREL_COM1=fd:" + std::to_string(spare) + ": descriptor " +
                             std::to_string(spare) + " is not open";
    EXPECT_EQ(hw::far_end_fault_at(0x3F8).substr(0, says.size()), says);
    hw::set_far_end_factory(nullptr);
    dos::unsetenv("KESTREL_COM1");
    close(spare);
}

// What cannot be had is left with the port, naming the setting, for the
// door to stop on; "none" is no far end and no fault.
TEST_F(LineSelect, WrongOrUnusableSettingsLeaveTheReasonWithThePort) {
    struct row {
        const char* setting;
        const char* says;
    };
    const row rows[] = {
        {"modem", "KESTREL_COM1=modem: unknown far end"},
        {"fd:987", "KESTREL_COM1=fd:987: descriptor 987 is not open"},
        {"/nonexistent/ttyS0", "KESTREL_COM1=/nonexistent/ttyS0: cannot open /nonexistent/ttyS0"},
        {"tcp:127.0.0.1:1", "KESTREL_COM1=tcp:127.0.0.1:1: cannot connect to 127.0.0.1:1"},
        {"fd:3,telnets", "KESTREL_COM1=fd:3,telnets: unknown option"},
        {"fd:3,raw,telnet", "KESTREL_COM1=fd:3,raw,telnet: raw and telnet together"},
        {"unix:/nonexistent/node1.sock",
         "KESTREL_COM1=unix:/nonexistent/node1.sock: cannot connect to /nonexistent/node1.sock "
         "(No such file or directory)"},
        {"none", ""},
    };
    for (const row& r : rows) {
        dos::setenv("KESTREL_COM1", r.setting);
        hw::set_far_end_factory(&line::far_end_for);
        testing::internal::CaptureStderr();
        hw::uart16550* u = hw::attach_com(1, 0x3F8, 4);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->far_end(), nullptr) << r.setting;
        const std::string fault = hw::far_end_fault_at(0x3F8);
        EXPECT_EQ(fault.substr(0, std::strlen(r.says)), r.says) << r.setting << ": " << fault;
        if (*r.says == 0) {
            EXPECT_EQ(fault, "") << r.setting;
        }
        // Nothing of it goes to standard error, which may be the caller's.
        EXPECT_EQ(said, "") << r.setting;
        hw::detach_com(1);
    }
    hw::set_far_end_factory(nullptr);
    dos::unsetenv("KESTREL_COM1");
}

// Only a modem on a real serial port takes time to hang up and answers
// commands: a socket, standard input and output, a pseudo-terminal given as
// the device, and no far end at all are not modems.
TEST_F(LineSelect, OnlyASerialDeviceWithModemLinesIsAModem) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    line_test::pty_pair pty;
    ASSERT_FALSE(pty.slave_path.empty());
    for (const std::string& setting : {"fd:" + std::to_string(sv[0]), std::string("stdio"),
                                       pty.slave_path, std::string("none")}) {
        dos::setenv("KESTREL_COM1", setting);
        hw::set_far_end_factory(&line::far_end_for);
        ASSERT_NE(hw::attach_com(1, 0x3F8, 4), nullptr);
        if (setting != "none") {
            EXPECT_NE(hw::com_far_end(1), nullptr)
                << setting << ": " << hw::far_end_fault_at(0x3F8);
        }
        EXPECT_FALSE(hw::far_end_is_modem_at(0x3F8)) << setting;
        hw::detach_com(1);
    }
    hw::set_far_end_factory(nullptr);
    dos::unsetenv("KESTREL_COM1");
    close(sv[1]);

    // The question goes to the far end of the UART at that base.
    auto pair = std::make_unique<line::pair_far_end>();
    line::pair_far_end* modem = pair.get();
    hw::attach_com(2, 0x2F8, 3, std::move(pair));
    EXPECT_FALSE(hw::far_end_is_modem_at(0x2F8));
    modem->set_modem(true);
    EXPECT_TRUE(hw::far_end_is_modem_at(0x2F8));
    EXPECT_FALSE(hw::far_end_is_modem_at(0x3F8));
    hw::detach_com(2);
}

// A LOCAL run opens no far end, whatever the settings say.
TEST_F(LineSelect, ALocalRunHasNoFarEnd) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    dos::setenv("KESTREL_COM1", "fd:" + std::to_string(sv[0]));
    line::set_remote_run(false);
    EXPECT_EQ(line::far_end_for(1), nullptr);
    EXPECT_FALSE(line::may_be_caller_line(sv[0]));
    // The setting has not changed, so success from here on proves that the null above came from
    // the run being local and not from a bad descriptor.
    line::set_remote_run(true);
    EXPECT_TRUE(line::may_be_caller_line(sv[0]));
    EXPECT_NE(line::far_end_for(1), nullptr);
    dos::unsetenv("KESTREL_COM1");
    close(sv[1]);
}

// Which descriptors the settings could put the caller on: an unset port is
// standard input and output; another port's socket; never an unrelated pipe.
TEST_F(LineSelect, MayBeCallerLineFollowsTheSettings) {
    int sv[2], p[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(pipe(p), 0);
    // A duplicate has another number but refers to the same open file, so a match on it cannot
    // come from comparing descriptor numbers.
    const int in_copy = dup(STDIN_FILENO);
    ASSERT_GE(in_copy, 0);
    // An unset port counts as standard input and output, so every port must say "none" before
    // in_copy can be expected not to match.
    for (int n = 1; n <= hw::max_com; ++n) dos::setenv("KESTREL_COM" + std::to_string(n), "none");
    EXPECT_FALSE(line::may_be_caller_line(in_copy));
    EXPECT_FALSE(line::may_be_caller_line(sv[0]));
    dos::setenv("KESTREL_COM2", "fd:" + std::to_string(sv[0]) + ",telnet");
    EXPECT_TRUE(line::may_be_caller_line(sv[0]));
    const int socket_copy = dup(sv[0]);
    EXPECT_TRUE(line::may_be_caller_line(socket_copy));  // the same socket
    close(socket_copy);
    // The other end of the pair is a socket of its own, though connected to the one named in the
    // setting.
    EXPECT_FALSE(line::may_be_caller_line(sv[1]));
    EXPECT_FALSE(line::may_be_caller_line(p[0]));
    dos::unsetenv("KESTREL_COM5");  // unset: standard input and output
    EXPECT_TRUE(line::may_be_caller_line(in_copy));
    EXPECT_FALSE(line::may_be_caller_line(p[1]));
    // A setting that cannot be parsed is treated like an unset one here: standard input may be the
    // caller, the pipe still may not.
    dos::setenv("KESTREL_COM5", "nonsense");  // may have meant stdio
    EXPECT_TRUE(line::may_be_caller_line(in_copy));
    EXPECT_FALSE(line::may_be_caller_line(p[1]));
    for (int n = 1; n <= hw::max_com; ++n) dos::unsetenv("KESTREL_COM" + std::to_string(n));
    close(in_copy);
    // No far end was opened in this test, so all four descriptors are still its own to close.
    for (int fd : {sv[0], sv[1], p[0], p[1]}) close(fd);
}

}  // namespace
