// A BBS host ending a call: the caller hangs up while the door waits at a
// More prompt, and the host closes the caller's pseudo-terminal and sends
// SIGHUP (the terminal is the door's controlling terminal), or sends SIGTERM
// with the caller on a socket. Hosts follow with SIGKILL some seconds later,
// so the door must write its files back and exit long before that: its
// waits for a modem's buffer and answers are for a real serial port only.
// And at the door's last output, a host that reads the pseudo-terminal
// slowly, and stops reading once the door has exited, still gets all of it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "program/exec_door.h"
#include "program/node_files.h"
#include "program/remote_call.h"
#include "program/run_door.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using clock_type = std::chrono::steady_clock;

namespace ps = test::pcbsys_at;

constexpr char config_title[] = "Kestrel hang-up test";

// Hosts send SIGKILL 10 seconds after the hang-up (SIGTERM at 5): a door
// that is still running at 5 seconds has waited for something it need not.
constexpr auto exit_limit = std::chrono::seconds(5);

// A display file whose first page ends at a More prompt.
std::string long_allowance_file() {
    std::string t;
    for (int i = 1; i <= 60; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "LINE %04d OF THE ALLOWANCE FILE ..........\r\n", i);
        t += line;
    }
    return t + "ALLOW K=$8S$ END\r\n";
}

// The remote call of remote_call.h, by a caller (not an expert) whose pages
// are 23 lines long.
program::door_run paging_call(const temp_node& node, std::string_view allowance) {
    program::door_run r = program::remote_call(node, config_title, allowance);
    std::string caller = program::user_record_bytes(22, 7);
    test::put(caller, test::user_rec_at::expert, "N");
    test::put(caller, test::user_rec_at::page_length, std::string(1, '\x17'));
    node.write_node("USERS",
                    program::user_record_bytes(11, 3) + caller + program::user_record_bytes(33, 5));
    return r;
}

using program::exec_args;

// Waits for the door to end, up to limit; -1 when it was still running
// then (it is killed) or ended by a signal.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0 && errno != EINTR) return -1;
        if (clock_type::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads fd until the text has arrived (true), or end of input or the
// deadline (false).
bool read_until(int fd, std::string& got, std::string_view text,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = clock_type::now() + limit;
    while (got.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got.append(buf, std::size_t(n));
    }
    return true;
}

// The files a call ended by a hang-up at the More prompt leaves, as the
// same call with the caller on a socket pair who hangs up there leaves them.
struct ended_call {
    std::string pcboard_sys, users_sys, users, caller_log;
};

ended_call files_of(const temp_node& node) {
    return {node.read_node("PCBOARD.SYS"), node.read_node("USERS.SYS"), node.read_node("USERS"),
            node.read_node("CALLER")};
}

const ended_call& reference_hang_up() {
    static const ended_call files = [] {
        temp_node node;
        program::door_run r = paging_call(node, long_allowance_file());
        r.caller_fd = 3;
        r.env["KESTREL_COM1"] = "fd:3";
        r.conversation.push_back({"More:", "", true});
        const program::door_result res = program::run(r);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        return files_of(node);
    }();
    return files;
}

void expect_ended_as_reference(const temp_node& node) {
    const ended_call& expected = reference_hang_up();
    const ended_call got = files_of(node);
    EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");
    // The ended call blanks the caller's part of PCBOARD.SYS, whole.
    EXPECT_NE(got.pcboard_sys, test::pcboard_sys_bytes());
    EXPECT_EQ(got.pcboard_sys.size(), test::pcboard_sys_bytes().size());
    EXPECT_THAT(test::differing_offsets(got.pcboard_sys, expected.pcboard_sys),
                ::testing::IsEmpty());
    EXPECT_TRUE(node.written("USERS.SYS"));
    EXPECT_THAT(test::differing_offsets(got.users_sys, expected.users_sys), ::testing::IsEmpty());
    EXPECT_THAT(test::differing_offsets(got.users, expected.users), ::testing::IsEmpty());
    EXPECT_THAT(got.caller_log, HasSubstr("      Carrier Lost ..."));
    EXPECT_EQ(got.caller_log, expected.caller_log);
}

TEST(HangUp, HostClosesTheControllingPseudoTerminalAndSendsSighupAtAMorePrompt) {
    temp_node node;
    const program::door_run r = paging_call(node, long_allowance_file());
    exec_args a(r);
    int master = -1;
    const pid_t pid = program::start_on_pty(a, r.cwd, master);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    std::string caller;
    const bool at_prompt = read_until(master, caller, "More:");
    const auto hung_up = clock_type::now();
    ::close(master);
    kill(pid, SIGHUP);
    const int code = wait_exit(pid, std::chrono::seconds(30));
    const auto took = clock_type::now() - hung_up;
    ASSERT_TRUE(at_prompt) << caller;
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, exit_limit) << std::chrono::duration<double>(took).count() << " s";
    expect_ended_as_reference(node);
}

TEST(HangUp, HostSendsSigtermWithTheCallerOnASocketAtAMorePrompt) {
    temp_node node;
    program::door_run r = paging_call(node, long_allowance_file());
    r.env["KESTREL_COM1"] = "fd:3";
    r.env["KESTREL_CONSOLE"] = "none";
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    exec_args a(r);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pair[1], 3);
        const int null_fd = ::open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        setsid();
        if (chdir(r.cwd.c_str()) != 0) _exit(126);
        execve(a.argv[0], a.argv.data(), a.envp.data());
        _exit(127);
    }
    ::close(pair[1]);
    std::string caller;
    const bool at_prompt = read_until(pair[0], caller, "More:");
    const auto hung_up = clock_type::now();
    kill(pid, SIGTERM);
    const int code = wait_exit(pid, std::chrono::seconds(30));
    const auto took = clock_type::now() - hung_up;
    ::close(pair[0]);
    ASSERT_TRUE(at_prompt) << caller;
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, exit_limit) << std::chrono::duration<double>(took).count() << " s";
    expect_ended_as_reference(node);
}

}  // namespace

// A host's pump that reads the caller's pseudo-terminal slowly and stops as
// soon as it sees the door has exited: the door waits (a moment) until the
// host has read its last bytes, so that the caller gets the whole call.
TEST(HangUp, AHostThatReadsThePseudoTerminalSlowlyGetsTheDoorsLastBytes) {
    constexpr char allowance[] = "ALLOW K=$8S$ END\r\n";
    temp_node reference_node, node;
    const program::door_result expected =
        program::socket_call(reference_node, config_title, allowance);
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    const program::door_run r = program::remote_call(node, config_title, allowance);
    exec_args a(r);
    int master = -1;
    const pid_t pid = program::start_on_pty(a, r.cwd, master);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    // The title is read as it comes; the rest comes after the door's
    // half-second pause, in its last write, and the pump is busy elsewhere
    // for a while once it is there.
    std::string received;
    const bool title = read_until(master, received, "1991\r\n");
    pollfd p{master, POLLIN, 0};
    const bool more = ::poll(&p, 1, 30000) == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    int status = 0;
    const bool exited_before_read = waitpid(pid, &status, WNOHANG) == pid;
    bool reaped = false;
    if (!exited_before_read) {
        // The pump takes what is there and keeps reading until the end.
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        for (;;) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                received.append(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    reaped = true;
                    break;
                }
                pollfd q{master, POLLIN, 0};
                ::poll(&q, 1, 20);
                continue;
            }
            break;
        }
    }
    const int code = exited_before_read || reaped ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                                                  : wait_exit(pid, std::chrono::seconds(30));
    ::close(master);
    ASSERT_TRUE(title) << received;
    ASSERT_TRUE(more);
    EXPECT_FALSE(exited_before_read) << "the door did not wait for the host to read";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(received, expected.caller);
    EXPECT_THAT(received, HasSubstr("ALLOW K=292 END\r\n"));
}
