#include "platform/line/line_stdio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/line/line_pty.h"
#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

// Puts fds 0 and 1 on other descriptors for the length of a test; gtest's
// own output waits until they are back.
struct std_redirect {
    int saved_in, saved_out;
    std_redirect(int in, int out) : saved_in(dup(0)), saved_out(dup(1)) {
        dup2(in, 0);
        dup2(out, 1);
    }
    ~std_redirect() {
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        close(saved_in);
        close(saved_out);
    }
};

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineStdio : public platformtest::clean_machine {};

TEST_F(LineStdio, PseudoTerminalIsRawWhileTheDoorRunsAndCookedAfter) {
    line_test::pty_pair pty;
    const int slave = pty.open_slave();
    ASSERT_GE(slave, 0);
    ASSERT_TRUE(line_test::is_cooked(slave));
    bool raw_during = false, cooked_after = false;
    std::string door_got, caller_got;
    {
        std_redirect r(slave, slave);
        {
            auto f = line::open_stdio();
            raw_during = line_test::is_raw(slave);
            line_test::write_peer(pty.master, "ab\r");
            door_got = line_test::read_from(*f, 3);
            line_test::write_all(*f, "x\r\n");
            caller_got = line_test::read_peer(pty.master, 3);
        }
        cooked_after = line_test::is_cooked(slave);
    }
    EXPECT_TRUE(raw_during);
    // No echo, no CR to LF on the way in, no LF to CR LF on the way out.
    EXPECT_EQ(door_got, "ab\r");
    EXPECT_EQ(caller_got, "x\r\n");
    EXPECT_TRUE(cooked_after);
    close(slave);
}

TEST_F(LineStdio, TerminalIsCookedAgainAfterExit) {
    line_test::pty_pair pty;
    const int slave = pty.open_slave();
    ASSERT_GE(slave, 0);
    EXPECT_EXIT(
        {
            dup2(slave, 0);
            dup2(slave, 1);
            (void)line::open_stdio().release();  // only the exit puts it back
            std::exit(line_test::is_raw(slave) ? 5 : 6);
        },
        testing::ExitedWithCode(5), "");
    EXPECT_TRUE(line_test::is_cooked(slave));
    close(slave);
}

TEST_F(LineStdio, EndOfInputIsLostCarrier) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    bool carrier_before = false, carrier_after = true;
    std::string got;
    {
        std_redirect r(in[0], out[1]);
        auto f = line::open_stdio();
        carrier_before = f->carrier();
        line_test::write_peer(in[1], "q");
        close(in[1]);
        got = line_test::read_from(*f, 1);
        carrier_after = line_test::carrier_after_wait(*f);
    }
    EXPECT_TRUE(carrier_before);
    EXPECT_EQ(got, "q");
    EXPECT_FALSE(carrier_after);
    // Standard input and output stay open for the door's own use.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    for (int fd : {in[0], out[0], out[1]}) close(fd);
}

}  // namespace
