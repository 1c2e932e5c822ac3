#include "platform/line/line_tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos_system.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_select.h"
#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

// A loopback listener on a free port, standing in for the far side.
struct loopback_server {
    int fd = -1;
    // Stays 0 if any step of the setup fails.
    int port = 0;
    loopback_server() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The zeroed sin_port asks the kernel to choose a free port, and getsockname then tells
        // which one it chose.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~loopback_server() { close(fd); }
};

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineTcp : public platformtest::clean_machine {};

TEST_F(LineTcp, RawConnectionBothWaysUntilTheOtherSideCloses) {
    loopback_server srv;
    ASSERT_GT(srv.port, 0);
    std::string error;
    auto f = line::connect_tcp("127.0.0.1", std::to_string(srv.port), {}, error);
    ASSERT_NE(f, nullptr) << error;
    const int peer = accept(srv.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    line_test::write_all(*f, "\xff\r\n");
    EXPECT_EQ(line_test::read_peer(peer, 3), "\xff\r\n");
    line_test::write_peer(peer,
                          "\xff"
                          "abc");
    EXPECT_EQ(line_test::read_from(*f, 4),
              "\xff"
              "abc");
    close(peer);
    EXPECT_FALSE(line_test::carrier_after_wait(*f));
}

TEST_F(LineTcp, TelnetConnectionOffersCharacterMode) {
    loopback_server srv;
    std::string error;
    auto f = line::connect_tcp("127.0.0.1", std::to_string(srv.port),
                               {.telnet = true, .offer = true}, error);
    ASSERT_NE(f, nullptr) << error;
    const int peer = accept(srv.fd, nullptr, nullptr);
    EXPECT_EQ(line_test::read_peer(peer, 12),
              std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfe\x22", 12));
    close(peer);
}

// A host that listens on TCP and has handled telnet itself: ",raw" sends
// nothing of its own and 0xFF once; utf8 goes with it in either order.
TEST_F(LineTcp, TheSettingReachesAHostThatHandledTelnet) {
    loopback_server srv;
    ASSERT_GT(srv.port, 0);
    for (const std::string options : {",raw", ",raw,utf8", ",utf8,raw"}) {
        SCOPED_TRACE(options);
        const bool utf8 = options.find("utf8") != std::string::npos;
        dos::setenv("KESTREL_COM1", "tcp:127.0.0.1:" + std::to_string(srv.port) + options);
        auto f = line::far_end_for(1);
        ASSERT_NE(f, nullptr) << hw::far_end_fault_at(0x3F8);
        const int peer = accept(srv.fd, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        line_test::write_all(*f, "\xff\xb3");
        EXPECT_EQ(line_test::read_peer(peer, utf8 ? 5 : 2), utf8 ? "\xc2\xa0│" : "\xff\xb3");
        line_test::write_peer(peer, utf8 ? "\xc2\xa0│" : "\xff\xb3");
        EXPECT_EQ(line_test::read_from(*f, 2), "\xff\xb3");
        close(peer);
        EXPECT_FALSE(line_test::carrier_after_wait(*f));
    }
    dos::unsetenv("KESTREL_COM1");
}

TEST_F(LineTcp, RefusedConnectionSaysWhy) {
    int port;
    {
        loopback_server srv;  // a port that was free a moment ago
        port = srv.port;
    }
    std::string error;
    EXPECT_EQ(line::connect_tcp("127.0.0.1", std::to_string(port), {}, error), nullptr);
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

}  // namespace
