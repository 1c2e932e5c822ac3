// Telling descriptors apart by where they lead: terminals by the terminal
// itself, pipes, sockets and files by what they are.
#include "platform/host/terminals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// Holds one pseudo-terminal for as long as the object lives. The path stays empty if any step of
// the setup fails, and the tests take an empty path as the sign that the host offers no
// pseudo-terminals.
struct pty {
    int master = -1;
    std::string path;
    pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after grantpt and unlockpt have succeeded. An early return
        // leaves an opened master for the destructor to close.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        // ptsname may hand back a static buffer that the next call overwrites. The copy keeps both
        // names apart when a test holds two of these at once.
        if (const char* n = ptsname(master)) path = n;
    }
    ~pty() {
        if (master >= 0) close(master);
    }
};

TEST(HostTerminals, TwoOpensOfOneTerminalAreOneTerminal) {
    pty a, b;
    if (a.path.empty() || b.path.empty()) GTEST_SKIP() << "no pseudo-terminals";
    // O_NOCTTY keeps a test process without a controlling terminal from acquiring this one, which
    // would upset the is_controlling_terminal check below.
    const int a1 = open(a.path.c_str(), O_RDWR | O_NOCTTY);
    const int a2 = open(a.path.c_str(), O_RDWR | O_NOCTTY);
    const int b1 = open(b.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(a1, 0);
    ASSERT_GE(a2, 0);
    ASSERT_GE(b1, 0);
    EXPECT_NE(host::terminal_device(a1), 0u);
    EXPECT_TRUE(host::same_terminal(a1, a2));
    EXPECT_TRUE(host::same_channel(a1, a2));
    EXPECT_FALSE(host::same_terminal(a1, b1));
    EXPECT_FALSE(host::same_channel(a1, b1));
    EXPECT_TRUE(host::path_is_terminal_of(a.path.c_str(), a2));
    EXPECT_FALSE(host::path_is_terminal_of(b.path.c_str(), a2));
    EXPECT_FALSE(host::path_is_terminal_of("/nonexistent", a2));
    // A pseudo-terminal opened without becoming the controlling terminal
    // is not it.
    EXPECT_FALSE(host::is_controlling_terminal(a1));
    for (int fd : {a1, a2, b1}) close(fd);
}

TEST(HostTerminals, PipesSocketsAndFilesAreTheirOwnChannels) {
    int p[2], q[2], s[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe(q), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    const int p_copy = dup(p[1]);
    const int s_copy = dup(s[0]);
    EXPECT_TRUE(host::same_channel(p[1], p_copy));
    EXPECT_TRUE(host::same_channel(p[0], p[1]));  // the two ends of one pipe
    EXPECT_FALSE(host::same_channel(p[0], q[0]));
    EXPECT_TRUE(host::same_channel(s[0], s_copy));
    // Unlike the ends of a pipe, which share one inode, the two ends of a socket pair are separate
    // sockets.
    EXPECT_FALSE(host::same_channel(s[0], s[1]));
    EXPECT_FALSE(host::same_terminal(p[0], p_copy));
    EXPECT_EQ(host::terminal_device(p[0]), 0u);
    // A number with no open descriptor behind it matches nothing, whichever side it is on.
    EXPECT_FALSE(host::same_channel(-1, p[0]));
    EXPECT_FALSE(host::same_channel(p[0], 999));
    for (int fd : {p[0], p[1], q[0], q[1], s[0], s[1], p_copy, s_copy}) close(fd);
}

// One descriptor asked once and compared with several, as the line layer
// compares the screen's descriptor with every port's setting: each answer
// as same_channel of the two numbers gives it, terminals included.
TEST(HostTerminals, OneCopyComparesAsTheDescriptorItself) {
    pty t;
    int p[2], s[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    const int p_copy = dup(p[0]);
    // Without pseudo-terminals both stay -1, and the loops skip them while pipes and sockets are
    // still compared.
    const int t1 = t.path.empty() ? -1 : open(t.path.c_str(), O_RDWR | O_NOCTTY);
    const int t2 = t.path.empty() ? -1 : open(t.path.c_str(), O_RDWR | O_NOCTTY);
    // A number that was valid and is closed again: not negative, so the loop's filter lets it
    // through to both forms of the comparison.
    const int closed = dup(p[0]);
    close(closed);
    for (int mine : {p[0], s[0], t1}) {
        if (mine < 0) continue;
        // Asked once outside the inner loop, so the same object has to serve every comparison in
        // turn.
        host::channel asked = host::channel_of(mine);
        for (int other : {p[1], p_copy, s[0], s[1], t1, t2, closed}) {
            if (other < 0) continue;
            host::channel c = host::channel_of(other);
            EXPECT_EQ(host::same_channel(asked, c), host::same_channel(mine, other))
                << mine << " against " << other;
        }
    }
    // The loop shows only that the two forms agree, and they could agree on a wrong answer. These
    // checks fix the answers themselves.
    host::channel pipe_end = host::channel_of(p[0]), copy = host::channel_of(p_copy);
    EXPECT_TRUE(host::same_channel(pipe_end, copy));
    host::channel sock = host::channel_of(s[0]);
    EXPECT_FALSE(host::same_channel(pipe_end, sock));  // of two kinds
    if (t1 >= 0) {
        host::channel term = host::channel_of(t1), term2 = host::channel_of(t2);
        EXPECT_TRUE(host::same_channel(term, term2));
        EXPECT_FALSE(host::same_channel(term, sock));
        EXPECT_EQ(term.tty, 1);
    }
    for (int fd : {p[0], p[1], s[0], s[1], p_copy, t1, t2})
        if (fd >= 0) close(fd);
}

}  // namespace
