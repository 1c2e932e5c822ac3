#include "platform/line/line_select.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos_system.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_test_util.h"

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
        case far_end_kind::listen:
            return "listen";
        case far_end_kind::tty:
            return "tty";
    }
    return "?";
}

TEST(LineSelect, SettingsTable) {
    struct row {
        const char* setting;
        bool terminal;
        far_end_kind kind;
        int fd;
        const char* host;
        const char* port;
        const char* path;
        bool telnet;
        bool error;
    };
    const far_end_kind none = far_end_kind::none, stdio = far_end_kind::stdio,
                       fd = far_end_kind::fd, tcp = far_end_kind::tcp,
                       listen = far_end_kind::listen, tty = far_end_kind::tty;
    const row rows[] = {
        {"", false, stdio, -1, "", "", "", false, false},
        {"", true, none, -1, "", "", "", false, false},
        {"none", false, none, -1, "", "", "", false, false},
        {"stdio", true, stdio, -1, "", "", "", false, false},
        {"STDIO", true, stdio, -1, "", "", "", false, false},
        {"stdio,telnet", true, stdio, -1, "", "", "", true, false},
        {"fd:5", false, fd, 5, "", "", "", false, false},
        {"fd:0", false, fd, 0, "", "", "", false, false},
        {"fd:12,telnet", false, fd, 12, "", "", "", true, false},
        {"fd:12,raw", false, fd, 12, "", "", "", false, false},
        {"tcp:bbs.example:23", false, tcp, -1, "bbs.example", "23", "", true, false},
        {"tcp:127.0.0.1:2323,raw", false, tcp, -1, "127.0.0.1", "2323", "", false, false},
        {"tcp:[::1]:23", false, tcp, -1, "::1", "23", "", true, false},
        {"listen:2323", false, listen, -1, "", "2323", "", true, false},
        {"listen:127.0.0.1:2323", false, listen, -1, "127.0.0.1", "2323", "", true, false},
        {"listen:[::]:65535", false, listen, -1, "::", "65535", "", true, false},
        {"/dev/ttyS0", false, tty, -1, "", "", "/dev/ttyS0", false, false},
        {"/dev/serial/by-id/usb-x,y", false, tty, -1, "", "", "/dev/serial/by-id/usb-x,y", false,
         false},
        // Wrong settings: no far end and a reason.
        {"fd:", false, none, -1, "", "", "", false, true},
        {"fd:-1", false, none, -1, "", "", "", false, true},
        {"fd:x", false, none, -1, "", "", "", false, true},
        {"fd:99999999999", false, none, -1, "", "", "", false, true},
        {"fd:5,telnets", false, none, -1, "", "", "", false, true},
        {"tcp:host", false, none, -1, "", "", "", false, true},
        {"tcp::23", false, none, -1, "", "", "", false, true},
        {"tcp:host:0", false, none, -1, "", "", "", false, true},
        {"tcp:host:65536", false, none, -1, "", "", "", false, true},
        {"tcp:host:telnet", false, none, -1, "", "", "", false, true},
        {"tcp:[::1]23", false, none, -1, "", "", "", false, true},
        {"listen:", false, none, -1, "", "", "", false, true},
        {"listen::23", false, none, -1, "", "", "", false, true},
        {"stdio:1", false, none, -1, "", "", "", false, true},
        {"none,raw", false, none, -1, "", "", "", false, true},
        {"COM1", false, none, -1, "", "", "", false, true},
        {"ttyS0", false, none, -1, "", "", "", false, true},
    };
    for (const row& r : rows) {
        const line::far_end_choice c = line::parse_far_end(r.setting, r.terminal);
        const std::string where =
            std::string("\"") + r.setting + "\" terminal=" + (r.terminal ? "yes" : "no");
        EXPECT_STREQ(kind_name(c.kind), kind_name(r.kind)) << where;
        EXPECT_EQ(!c.error.empty(), r.error) << where << " error: " << c.error;
        if (r.error || r.kind == none) continue;
        EXPECT_EQ(c.fd, r.fd) << where;
        EXPECT_EQ(c.host, r.host) << where;
        EXPECT_EQ(c.port, r.port) << where;
        EXPECT_EQ(c.path, r.path) << where;
        EXPECT_EQ(c.telnet, r.telnet) << where;
    }
}

TEST(LineSelect, FarEndForAnInheritedSocket) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    dos::setenv("KESTREL_COM2", "fd:" + std::to_string(sv[0]));
    auto f = line::far_end_for(2);
    ASSERT_NE(f, nullptr);
    line_test::write_peer(sv[1], "k");
    EXPECT_EQ(line_test::read_from(*f, 1), "k");
    dos::unsetenv("KESTREL_COM2");
    close(sv[1]);
}

TEST(LineSelect, TheComPortsTakeTheirFarEndsFromTheSetting) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    dos::setenv("KESTREL_COM3", "fd:" + std::to_string(sv[0]) + ",telnet");
    line::install_far_end_factory();
    auto f = hw::get_far_end_factory()(3);
    ASSERT_NE(f, nullptr);
    line_test::write_all(*f, "\xff");
    EXPECT_EQ(line_test::read_peer(sv[1], 2), "\xff\xff");
    hw::set_far_end_factory(nullptr);
    dos::unsetenv("KESTREL_COM3");
    close(sv[1]);
}

TEST(LineSelect, WrongOrUnusableSettingsSayWhyAndGiveNoFarEnd) {
    struct row {
        const char* setting;
        const char* says;
    };
    const row rows[] = {
        {"modem", "KESTREL_COM1=modem: unknown far end"},
        {"fd:987", "descriptor 987 is not open"},
        {"/nonexistent/ttyS0", "cannot open /nonexistent/ttyS0"},
        {"none", ""},
    };
    for (const row& r : rows) {
        dos::setenv("KESTREL_COM1", r.setting);
        testing::internal::CaptureStderr();
        auto f = line::far_end_for(1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(f, nullptr) << r.setting;
        if (*r.says == 0)
            EXPECT_EQ(said, "") << r.setting;
        else
            EXPECT_NE(said.find(r.says), std::string::npos) << r.setting << " said: " << said;
    }
    dos::unsetenv("KESTREL_COM1");
}

}  // namespace
