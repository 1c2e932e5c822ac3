#include "platform/line/line_listen.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

const std::string offer("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfe\x22", 12);

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineListen : public platformtest::clean_machine {};

TEST_F(LineListen, OneTelnetCallerGetsCharacterMode) {
    line::listener l;
    std::string error;
    ASSERT_TRUE(l.open("127.0.0.1", "0", error)) << error;
    ASSERT_GT(l.port(), 0);
    const int client = connect_to(l.port());
    ASSERT_GE(client, 0);
    auto f = l.accept_caller(2000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(line_test::read_peer(client, offer.size()), offer);

    // A client in the manner of the usual telnet: agrees, offers window size
    // and line mode, reports its size, then types.
    line_test::write_peer(client, std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03"
                                              "\xff\xfb\x1f\xff\xfb\x22"
                                              "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
                                              "hi\r\0",
                                              28));
    EXPECT_EQ(line_test::read_from(*f, 3), "hi\r");
    EXPECT_EQ(line_test::read_peer(client, 6), "\xff\xfe\x1f\xff\xfe\x22");

    // Nobody else gets through while the caller is on.
    EXPECT_EQ(connect_to(l.port()), -1);

    line_test::write_all(*f, "\xff");
    EXPECT_EQ(line_test::read_peer(client, 2), "\xff\xff");
    close(client);
    EXPECT_FALSE(line_test::carrier_after_wait(*f));
}

TEST_F(LineListen, NoCallerWithinTheWait) {
    line::listener l;
    std::string error;
    ASSERT_TRUE(l.open("127.0.0.1", "0", error)) << error;
    EXPECT_EQ(l.accept_caller(20), nullptr);
}

TEST_F(LineListen, PortInUseSaysWhy) {
    line::listener a, b;
    std::string error;
    ASSERT_TRUE(a.open("127.0.0.1", "0", error)) << error;
    EXPECT_FALSE(b.open("127.0.0.1", std::to_string(a.port()), error));
    EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

}  // namespace
