#include "platform/line/line_tty.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/line/line_pty.h"
#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineTty : public platformtest::clean_machine {};

TEST_F(LineTty, DeviceIsRawAtItsOwnSpeedAndRestoredAfter) {
    line_test::pty_pair pty;
    const int watch = pty.open_slave();  // the test's view of the settings
    ASSERT_GE(watch, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(watch, &t), 0);
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    ASSERT_EQ(tcsetattr(watch, TCSANOW, &t), 0);
    {
        std::string error;
        auto f = line::tty_far_end::open(pty.slave_path, error);
        ASSERT_NE(f, nullptr) << error;
        EXPECT_TRUE(line_test::is_raw(watch));
        ASSERT_EQ(tcgetattr(watch, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
        // A pseudo-terminal has no modem lines: carrier while open, CTS and
        // DSR up.
        EXPECT_FALSE(f->has_modem_lines());
        EXPECT_TRUE(f->carrier());
        EXPECT_TRUE(f->cts());
        EXPECT_TRUE(f->dsr());
        line_test::write_peer(pty.master, "1\r");
        EXPECT_EQ(line_test::read_from(*f, 2), "1\r");
        line_test::write_all(*f, "ok\n");
        EXPECT_EQ(line_test::read_peer(pty.master, 3), "ok\n");
    }
    EXPECT_TRUE(line_test::is_cooked(watch));
    close(watch);
}

TEST_F(LineTty, DroppingDtrClosesADeviceWithoutModemLines) {
    line_test::pty_pair pty;
    std::string error;
    auto f = line::tty_far_end::open(pty.slave_path, error);
    ASSERT_NE(f, nullptr) << error;
    f->set_dtr(true);
    f->set_dtr(false);
    EXPECT_FALSE(f->carrier());
    // The last descriptor of the slave is gone: the master sees the hang-up.
    pollfd p{pty.master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
}

TEST_F(LineTty, ClosedOtherSideIsLostCarrier) {
    auto pty = std::make_unique<line_test::pty_pair>();
    std::string error;
    auto f = line::tty_far_end::open(pty->slave_path, error);
    ASSERT_NE(f, nullptr) << error;
    pty.reset();
    EXPECT_FALSE(line_test::carrier_after_wait(*f));
}

TEST_F(LineTty, PathsThatAreNoSerialPort) {
    const char* paths[] = {"/nonexistent/ttyS9", "/dev/null"};
    for (const char* path : paths) {
        std::string error;
        EXPECT_EQ(line::tty_far_end::open(path, error), nullptr) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

}  // namespace
