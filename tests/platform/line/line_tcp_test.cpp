#include "platform/line/line_tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

// A loopback listener on a free port, standing in for the far side.
struct loopback_server {
    int fd = -1;
    int port = 0;
    loopback_server() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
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
