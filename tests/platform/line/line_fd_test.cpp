#include "platform/line/line_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

using line::fd_far_end;
using line_test::read_from;
using line_test::read_peer;
using line_test::write_all;
using line_test::write_peer;

struct socket_pair {
    int door = -1, caller = -1;
    socket_pair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            door = sv[0];
            caller = sv[1];
        }
    }
    ~socket_pair() {
        if (caller >= 0) close(caller);
    }
};

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineFd : public platformtest::clean_machine {};

TEST_F(LineFd, RawBytesPassUntouchedBothWays) {
    socket_pair s;
    fd_far_end f(s.door, s.door, {});
    const std::string from_caller("hi\r\0\xff\xfe\x1b[0m\n", 10);
    write_peer(s.caller, from_caller);
    EXPECT_EQ(read_from(f, from_caller.size()), from_caller);

    const std::string from_door("\xff\xff\r\n\0\x80", 6);
    EXPECT_EQ(write_all(f, from_door), from_door.size());
    EXPECT_EQ(read_peer(s.caller, from_door.size()), from_door);
    EXPECT_TRUE(f.carrier());
}

TEST_F(LineFd, BytesLeaveInBlocksNotOneCallEach) {
    socket_pair s;
    fd_far_end f(s.door, s.door, {});
    // A UART pump sends a byte and looks for input after each one.
    const std::size_t total = 65536;
    std::string sent, got;
    for (std::size_t i = 0; i < total; ++i) {
        const auto b = std::uint8_t(i * 7 + (i >> 8));
        sent.push_back(char(b));
        ASSERT_EQ(f.write(&b, 1), 1u) << "byte " << i;
        std::uint8_t in[16];
        ASSERT_EQ(f.read(in, sizeof in), 0u);
        if (i % 1024 == 1023) {
            char buf[8192];
            const ssize_t n = recv(s.caller, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) got.append(buf, std::size_t(n));
        }
    }
    // The drain waits until the caller has taken the rest.
    std::string rest;
    std::thread caller([&] { rest = read_peer(s.caller, total - got.size()); });
    f.drain(1000);
    caller.join();
    got += rest;
    EXPECT_TRUE(got == sent) << got.size() << " of " << total << " bytes arrived as sent";
    EXPECT_LE(f.counts().writes, total / 64) << "writes for " << total << " bytes";
    EXPECT_LE(f.counts().reads, total / 32) << "reads while sending " << total << " bytes";
}

TEST_F(LineFd, ALargeBlockLeavesInAFewWrites) {
    socket_pair s;
    fd_far_end f(s.door, s.door, {});
    std::string block(100000, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i % 251);
    const std::size_t taken =
        f.write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    EXPECT_EQ(taken, block.size());  // the socket has room for all of it
    EXPECT_LE(f.counts().writes, block.size() / 8192 + 1);
    EXPECT_EQ(read_peer(s.caller, block.size()), block);
}

TEST_F(LineFd, OnlyASocketAsksForTheLargeTransmitBlock) {
    // A socket's own buffers hold far more than the large block; a pipe, a
    // terminal or a serial port holds little, so what a caller's pause or
    // abort can no longer stop stays small there.
    socket_pair s;
    fd_far_end sock(s.door, s.door, {});
    EXPECT_EQ(sock.transmit_block(), hw::serial_far_end::large_transmit_block);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fd_far_end piped(p[0], p[1], {});  // it closes both
    EXPECT_EQ(piped.transmit_block(), hw::serial_far_end::small_transmit_block);
}

TEST_F(LineFd, InputWrittenBeforeTheEndIsReadThenCarrierDrops) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    fd_far_end f(in[0], out[1], {});
    write_peer(in[1], "Y\r");
    close(in[1]);
    EXPECT_EQ(read_from(f, 2), "Y\r");
    EXPECT_FALSE(line_test::carrier_after_wait(f));
    EXPECT_EQ(f.poll_fd(), -1);
    // With no call the bytes go nowhere and the transmitter does not stick.
    const std::uint8_t b[3] = {'a', 'b', 'c'};
    EXPECT_EQ(f.write(b, 3), 3u);
    close(out[0]);
}

TEST_F(LineFd, BrokenPipeOnOutputIsLostCarrier) {
    // The disposition the process had is put back: the door's own handlers
    // may have set it already.
    const sighandler_t old_pipe = signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    fd_far_end f(in[0], out[1], {});
    close(out[0]);
    write_all(f, "goodbye");
    EXPECT_FALSE(f.carrier());
    close(in[1]);
    signal(SIGPIPE, old_pipe);
}

// Asked to, the far end puts its descriptor in the host's idle set: the
// caller's byte ends the idle wait.
TEST_F(LineFd, InputEndsTheIdleWaitWhileAskedFor) {
    socket_pair s;
    fd_far_end f(s.door, s.door, {});
    f.wake_on_input(false);
    f.wake_on_input(true);
    // Just asked and found nothing: a far end that rations its questions
    // would not ask again for a while.
    std::uint8_t b = 0;
    ASSERT_EQ(f.read(&b, 1), 0u);
    write_peer(s.caller, "k");
    host::set_clock(nullptr);
    // Far longer than the test's time limit: only the ready socket ends it.
    host::current_clock().idle(INT_MAX);
    // What ended the wait is read at the first question after it.
    ASSERT_EQ(f.read(&b, 1), 1u);
    EXPECT_EQ(b, 'k');
}

// A wait that watched the descriptor and saw nothing counts as the far
// end's look (host::take_idle_quiet): a byte sent after it ends the next
// wait at once and is read then.
TEST_F(LineFd, AByteAfterAQuietWaitIsReadAfterTheNext) {
    socket_pair s;
    fd_far_end f(s.door, s.door, {});
    f.wake_on_input(true);
    host::set_clock(nullptr);
    host::current_clock().idle(5);
    std::uint8_t b = 0;
    EXPECT_EQ(f.read(&b, 1), 0u);
    write_peer(s.caller, "k");
    host::current_clock().idle(INT_MAX);
    ASSERT_EQ(f.read(&b, 1), 1u);
    EXPECT_EQ(b, 'k');
}

TEST_F(LineFd, ClosedConnectionIsLostCarrier) {
    socket_pair s;
    fd_far_end f(s.door, s.door, {});
    EXPECT_TRUE(f.carrier());
    close(s.caller);
    s.caller = -1;
    EXPECT_FALSE(line_test::carrier_after_wait(f));
    EXPECT_EQ(f.poll_fd(), -1);
}

TEST_F(LineFd, DroppingRaisedDtrHangsUpEvenWhereTheBbsHoldsTheSocket) {
    socket_pair s;
    const int bbs_copy = dup(s.door);
    fd_far_end f(s.door, s.door, {});
    // The UART's reset drops a DTR the door never raised: no hang-up.
    f.set_dtr(false);
    EXPECT_TRUE(f.carrier());
    f.set_dtr(true);
    f.set_rts(true);
    write_all(f, "NO CARRIER?");
    f.set_dtr(false);
    EXPECT_FALSE(f.carrier());
    // The caller gets what was sent, then the end of the connection.
    EXPECT_EQ(read_peer(s.caller, 100), "NO CARRIER?");
    char c;
    EXPECT_EQ(::read(s.caller, &c, 1), 0);
    close(bbs_copy);
}

TEST_F(LineFd, DescriptorFlagsComeBackAtTheEnd) {
    socket_pair s;
    const int before = fcntl(s.door, F_GETFL);
    ASSERT_EQ(before & O_NONBLOCK, 0);
    {
        fd_far_end::options opt;
        opt.own = false;
        fd_far_end f(s.door, s.door, opt);
        EXPECT_NE(fcntl(s.door, F_GETFL) & O_NONBLOCK, 0);
    }
    EXPECT_EQ(fcntl(s.door, F_GETFL), before);
    close(s.door);
}

// With utf8 a block of the door's bytes grows on the wire. What the caller's
// socket cannot take waits with the UART, never half a character of it; the
// caller gets every character once, in order. Flow control keys reach the
// UART as the bytes they are.
TEST_F(LineFd, Utf8KeepsTheFlowOfBothDirections) {
    socket_pair s;
    fd_far_end f(s.door, s.door, {.utf8 = true});
    std::string block;
    for (std::size_t i = 0; block.size() < 400000; ++i)
        block.push_back(char(i % 3 == 0 ? 'A' + i % 26 : 0x80 + i % 128));
    std::vector<std::uint8_t> wire;
    line::cp437_to_utf8(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), wire);
    const std::string expected(wire.begin(), wire.end());
    ASSERT_GT(expected.size(), block.size());

    std::string got;
    std::size_t sent = 0, short_writes = 0;
    for (int round = 0; round < 100000 && sent < block.size(); ++round) {
        const std::size_t k = f.write(reinterpret_cast<const std::uint8_t*>(block.data()) + sent,
                                      block.size() - sent);
        if (k < block.size() - sent) {
            ++short_writes;
            // The caller reads a little while the door waits.
            char buf[4096];
            const ssize_t n = recv(s.caller, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) got.append(buf, std::size_t(n));
        }
        sent += k;
    }
    ASSERT_EQ(sent, block.size());
    EXPECT_GT(short_writes, 0u) << "the socket took it all: the test shows nothing";
    // What waits in the far end's buffer leaves as the caller reads.
    for (int round = 0; round < 100000 && got.size() < expected.size(); ++round) {
        f.flush();
        got += read_peer(s.caller, 1);
    }
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";

    write_peer(s.caller, "\x13\x11\x0b\x03\xc3\xa9");
    EXPECT_EQ(read_from(f, 5), "\x13\x11\x0b\x03\x82");
    EXPECT_TRUE(f.carrier());
}

[[noreturn]] void write_and_exit(int fd) {
    auto* f = new fd_far_end(fd, fd, {});  // left for the exit to end
    const std::uint8_t b[4] = {'b', 'y', 'e', '\n'};
    f->write(b, 4);
    std::exit(3);
}

TEST_F(LineFd, OutputWaitingInTheBufferLeavesAtExit) {
    socket_pair s;
    EXPECT_EXIT(write_and_exit(s.door), testing::ExitedWithCode(3), "");
    EXPECT_EQ(read_peer(s.caller, 4), "bye\n");
}

}  // namespace
