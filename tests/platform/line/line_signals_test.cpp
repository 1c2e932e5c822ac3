#include "platform/line/line_signals.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/line/line_fd.h"
#include "tests/platform/clean_machine.h"

namespace {

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineSignals : public platformtest::clean_machine {};

TEST_F(LineSignals, HangUpAndTerminationSignalsOnlyDropCarrier) {
    line::install_signal_handlers();
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const int bbs_copy = dup(sv[0]);
        line::fd_far_end f(sv[0], sv[0], {});
        EXPECT_TRUE(f.carrier()) << strsignal(sig);
        raise(sig);
        EXPECT_EQ(line::hangup_signal(), sig);
        EXPECT_FALSE(f.carrier()) << strsignal(sig);
        // The connection stays up for the BBS, which may keep the caller.
        char c;
        EXPECT_EQ(recv(sv[1], &c, 1, MSG_DONTWAIT), -1) << strsignal(sig);
        EXPECT_EQ(errno, EAGAIN) << strsignal(sig);
        line::clear_hangup_signal();
        close(bbs_copy);
        close(sv[1]);
    }
}

TEST_F(LineSignals, BrokenPipeDoesNotEndTheDoor) {
    line::install_signal_handlers();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    EXPECT_EQ(write(p[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(p[1]);
}

}  // namespace
