// The launches a BBS host uses, run on the built door: the caller on the
// door's standard input and output (a pseudo-terminal that is the door's
// controlling terminal, or a pipe) with no KESTREL_COM setting, an inherited
// socket driven by a real telnet client, and a serial port made of a socat
// pseudo-terminal pair. Each caller must receive exactly the bytes a caller
// on a plain socket receives, and nothing of the sysop's screen. Also the
// settings that cannot work: each is the sysop's configuration error.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/exec_door.h"
#include "program/node_files.h"
#include "program/remote_call.h"
#include "program/run_door.h"
#include "program/telnet_client.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;
using clock_type = std::chrono::steady_clock;

namespace ps = test::pcbsys_at;
namespace us = test::users_sys_at;
using program::allowance_bytes;
using program::allowance_k;
using program::ansi_title;

constexpr char config_title[] = "Kestrel launch test";
constexpr char allowance_file[] = "ALLOW K=$8S$ END\r\n";

program::door_run remote_call(const temp_node& node, std::string_view allowance_text) {
    return program::remote_call(node, config_title, allowance_text);
}

program::door_result socket_call(const temp_node& node) {
    return program::socket_call(node, config_title, allowance_file);
}

void expect_call_completed(int exit_code, const temp_node& node, const temp_node& reference) {
    EXPECT_EQ(exit_code, 0);
    EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");
    const std::string users_sys = node.read_node("USERS.SYS");
    const std::string pcboard_sys = node.read_node("PCBOARD.SYS");
    EXPECT_EQ(test::le32_signed_at(users_sys, us::bytes_today), allowance_bytes);
    EXPECT_EQ(test::le16_at(pcboard_sys, ps::daily_k), allowance_k);
    EXPECT_EQ(users_sys, reference.read_node("USERS.SYS"));
    EXPECT_EQ(pcboard_sys, reference.read_node("PCBOARD.SYS"));
}

using program::exec_args;

int wait_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads fd until end of input or the deadline; calls each(got) after every
// read.
template <typename F>
std::string read_until_end(int fd, clock_type::time_point deadline, F each) {
    std::string got;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<long long>(left.count(), 100))) < 0 && errno != EINTR) break;
        if (p.revents == 0) {
            each(got);
            continue;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
        each(got);
    }
    return got;
}

bool is_raw(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST);
}

// --- the caller on the door's controlling pseudo-terminal --------------------

// A BBS host runs the door on the caller's pseudo-terminal, which is the
// door's controlling terminal, with no KESTREL_COM setting. The caller gets
// what a socket caller gets and nothing of the local screen, nothing twice,
// whatever KESTREL_CONSOLE says (with "none" the screen's text went to
// standard error, which is this same terminal); the terminal is raw during
// the run and as it was afterwards.
TEST(Launch, StdioOnTheControllingPseudoTerminalGetsExactlyTheCallersBytes) {
    temp_node reference_node;
    const program::door_result expected = socket_call(reference_node);
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    for (const char* console : {"", "none", "tty"}) {
        SCOPED_TRACE(std::string("KESTREL_CONSOLE=") + console);
        temp_node node;
        program::door_run r = remote_call(node, allowance_file);
        if (*console != 0) r.env["KESTREL_CONSOLE"] = console;
        exec_args a(r);
        int master = -1;
        const pid_t pid = program::start_on_pty(a, r.cwd, master);
        ASSERT_GE(pid, 0) << std::strerror(errno);
        termios before{};
        ASSERT_EQ(tcgetattr(master, &before), 0);
        ASSERT_TRUE(before.c_lflag & ICANON);
        bool raw_seen = false;
        const std::string received = read_until_end(
            master, clock_type::now() + std::chrono::seconds(60), [&](const std::string&) {
                termios now{};
                if (tcgetattr(master, &now) == 0 && is_raw(now)) raw_seen = true;
            });
        termios after{};
        const bool after_ok = tcgetattr(master, &after) == 0;
        const int code = wait_exit(pid);
        close(master);

        EXPECT_EQ(received, expected.caller);
        EXPECT_EQ(received.substr(0, sizeof ansi_title - 1), ansi_title);
        EXPECT_THAT(received, HasSubstr("ALLOW K=292 END\r\n"));
        // Nothing of the sysop's screen (ncurses would switch screens first).
        EXPECT_THAT(received, Not(HasSubstr("\x1B[?1049h")));
        EXPECT_TRUE(raw_seen);
        if (after_ok) {
            EXPECT_TRUE(after.c_lflag & ICANON);
            EXPECT_TRUE(after.c_lflag & ECHO);
        }
        expect_call_completed(code, node, reference_node);
    }
}

// --- the caller on a pipe ---------------------------------------------------

// Standard input and output are pipes (a BBS that speaks to the door through
// them): the caller's bytes on standard output, the sysop's screen on
// standard error, which is not the caller's line.
// A BBS host that logs every line of the door's standard error: it gets the
// sysop's reports, and the screen only in the transcript asked for.
TEST(Launch, StdioOnPipesWithOnlyTheReportsOnStandardError) {
    temp_node reference_node, node;
    auto reference = std::async(std::launch::async, socket_call, std::cref(reference_node));
    program::door_run r = remote_call(node, allowance_file);
    // A PCBOARD.DAT of another version: a warning for the sysop alone.
    node.make_node({{1, "PCBOARD.DAT version 15.0"}, {52, "COM1"}});
    r.env["KESTREL_TRANSCRIPT"] = node.root_file("screen.txt");
    exec_args a(r);
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        setsid();  // no controlling terminal, as under a daemon
        if (chdir(r.cwd.c_str()) != 0) _exit(126);
        execve(a.argv[0], a.argv.data(), a.envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::string err_text;
    std::thread err_reader([&] {
        err_text = read_until_end(err[0], clock_type::now() + std::chrono::seconds(60),
                                  [](const std::string&) {});
    });
    // The caller's side stays open until the door is done.
    const std::string received = read_until_end(
        out[0], clock_type::now() + std::chrono::seconds(60), [](const std::string&) {});
    const int code = wait_exit(pid);
    err_reader.join();
    close(in[1]);
    close(out[0]);
    close(err[0]);
    const program::door_result expected = reference.get();
    EXPECT_EQ(received, expected.caller);
    EXPECT_THAT(err_text, HasSubstr("Warning: not tested with this version of PCBoard!"));
    EXPECT_THAT(err_text, Not(HasSubstr("ALLOW K=292 END")));
    EXPECT_THAT(err_text, Not(HasSubstr("Kestrel")));
    const std::string screen = node.read_root("screen.txt");
    EXPECT_THAT(screen, HasSubstr("ALLOW K=292 END"));
    EXPECT_THAT(screen, HasSubstr("Warning: not tested with this version of PCBoard!"));
    expect_call_completed(code, node, reference_node);
}

// --- a serial port made of a socat pseudo-terminal pair -----------------------

TEST(Launch, SerialPortOfASocatPairGetsTheSocketCallersBytes) {
    if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "no socat";
    temp_node reference_node, node;
    auto reference = std::async(std::launch::async, socket_call, std::cref(reference_node));
    const std::string door_end = node.root_file("COM1");
    const std::string caller_end = node.root_file("CALLER");
    const pid_t socat = fork();
    ASSERT_GE(socat, 0);
    if (socat == 0) {
        const std::string a = "pty,raw,echo=0,link=" + door_end;
        const std::string b = "pty,raw,echo=0,link=" + caller_end;
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0;
         i < 200 && !(std::filesystem::exists(door_end) && std::filesystem::exists(caller_end));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int caller = ::open(caller_end.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(caller, 0) << caller_end;
    program::door_run r = remote_call(node, allowance_file);
    r.env["KESTREL_COM1"] = door_end;
    auto door = std::async(std::launch::async, program::run, r);
    std::string received;
    while (door.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        received += read_until_end(caller, clock_type::now() + std::chrono::milliseconds(50),
                                   [](const std::string&) {});
    }
    received += read_until_end(caller, clock_type::now() + std::chrono::milliseconds(300),
                               [](const std::string&) {});
    const program::door_result res = door.get();
    close(caller);
    kill(socat, SIGTERM);
    wait_exit(socat);
    const program::door_result expected = reference.get();
    EXPECT_EQ(received, expected.caller) << res.err;
    expect_call_completed(res.exit_code, node, reference_node);
}

// --- a real telnet client on an inherited socket ------------------------------

// A display file long enough to take a minute on a paced line; each line is
// numbered, so what the caller got shows where the output stopped.
std::string long_allowance_file(int lines) {
    std::string t;
    for (int i = 1; i <= lines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "LINE %04d OF THE ALLOWANCE FILE ..........\r\n", i);
        t += line;
    }
    return t + "ALLOW K=$8S$ END\r\n";
}

// Accepts one connection on a loopback port the caller of this function
// then dials; -1 when none came within ms.
int accept_within(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The BBS accepted a telnet caller and hands the socket on as descriptor 3
// with the telnet stream still on it (fd:3,telnet): the door must put the
// client into character mode, so that Ctrl-K, typed without Enter, reaches
// it at once and ends the display file.
TEST(Launch, TelnetClientOnAnInheritedSocketIsInCharacterModeAndCtrlKAborts) {
    if (std::system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "no telnet";
    temp_node node;
    program::door_run r = remote_call(node, long_allowance_file(600));
    // 600 lines of 44 bytes at 2400 bits a second: almost two minutes.
    r.env["KESTREL_BAUD"] = "2400";
    r.env["KESTREL_COM1"] = "fd:3,telnet";
    r.env["KESTREL_CONSOLE"] = "none";

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));

    int client_tty = -1;
    const pid_t client = forkpty(&client_tty, nullptr, nullptr, nullptr);
    ASSERT_GE(client, 0);
    if (client == 0) {
        setenv("TERM", "xterm", 1);
        execlp("telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int line = accept_within(listener, 10000);
    ::close(listener);
    ASSERT_GE(line, 0) << "the telnet client did not connect";

    exec_args args(r);
    const pid_t door = fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
        dup2(line, 3);  // the copy is not close-on-exec
        const int null_fd = ::open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        if (chdir(r.cwd.c_str()) != 0) _exit(126);
        execve(args.argv[0], args.argv.data(), args.envp.data());
        _exit(127);
    }
    ::close(line);
    const auto start = clock_type::now();
    bool typed = false;
    const std::string screen =
        read_until_end(client_tty, start + std::chrono::seconds(60), [&](const std::string& got) {
            if (!typed && got.find("LINE 0005") != std::string::npos) {
                // Ctrl-K alone, no Enter.
                typed = ::write(client_tty, "\x0B", 1) == 1;
            }
        });
    const int code = wait_exit(door);
    const auto took = clock_type::now() - start;
    ::close(client_tty);
    kill(client, SIGTERM);
    wait_exit(client);

    ASSERT_TRUE(typed) << screen;
    EXPECT_EQ(code, 0);
    EXPECT_THAT(screen, HasSubstr("estrel 1.5 of 06-25-1991"));
    // The file stopped soon after the key, far from its end.
    EXPECT_THAT(screen, Not(HasSubstr("LINE 0100")));
    EXPECT_THAT(screen, Not(HasSubstr("LINE 0600")));
    EXPECT_LT(took, std::chrono::seconds(60));
    // The allowance is handed back all the same.
    EXPECT_EQ(test::le16_at(node.read_node("PCBOARD.SYS"), ps::daily_k), 292);
    EXPECT_EQ(test::le32_signed_at(node.read_node("USERS.SYS"), us::bytes_today), -300000);
}

// --- the sysop's terminal goes away during a call ------------------------------

// Processor time (user + system) the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string f;
    long utime = -1, stime = -1;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// The door runs from the sysop's terminal (its controlling terminal, the
// local screen drawn there) with the caller on a socket, and waits at the
// More prompt of a long display file for the caller's answer. The terminal
// hangs up meanwhile (the sysop's window is closed): the door must not take
// that for the caller hanging up, must not spin while it goes on waiting,
// and the call runs to its end once the caller answers.
TEST(Launch, LosingTheSysopsTerminalLeavesTheCallRunningWithoutSpinning) {
    temp_node node;
    program::door_run r = remote_call(node, long_allowance_file(300));
    r.env["KESTREL_COM1"] = "fd:3";
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    exec_args args(r);
    int master = -1;
    const pid_t door = program::start_on_pty(args, r.cwd, master, pair[1]);
    ASSERT_GE(door, 0);
    ::close(pair[1]);
    std::string caller;
    std::string sysop;
    // The screen is up on the terminal and the caller is at the More prompt.
    const auto deadline = clock_type::now() + std::chrono::seconds(30);
    while (clock_type::now() < deadline && caller.find("More:") == std::string::npos) {
        caller += read_until_end(pair[0], clock_type::now() + std::chrono::milliseconds(50),
                                 [](const std::string&) {});
        sysop += read_until_end(master, clock_type::now() + std::chrono::milliseconds(10),
                                [](const std::string&) {});
    }
    ASSERT_THAT(caller, HasSubstr("More:"));
    EXPECT_THAT(sysop, HasSubstr("\x1B[?1049h")) << "the local screen was not on the terminal";
    ::close(master);  // the sysop's window goes

    // Two seconds of waiting for the caller after the hang-up: nothing is
    // sent, and the door sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long before = cpu_ticks(door);
    const std::string meanwhile = read_until_end(
        pair[0], clock_type::now() + std::chrono::seconds(2), [](const std::string&) {});
    const long after = cpu_ticks(door);
    ASSERT_GE(before, 0);
    ASSERT_GE(after, before);
    const long hz = sysconf(_SC_CLK_TCK);
    EXPECT_LT(after - before, hz / 5) << "processor ticks in 2 s: " << after - before;
    EXPECT_EQ(meanwhile, "");

    // The caller answers: non-stop, and the rest of the file comes.
    ASSERT_EQ(::send(pair[0], "NS\r", 3, MSG_NOSIGNAL), 3);
    caller += read_until_end(pair[0], clock_type::now() + std::chrono::seconds(60),
                             [](const std::string&) {});
    const int code = wait_exit(door);
    ::close(pair[0]);
    EXPECT_EQ(code, 0);
    EXPECT_THAT(caller, HasSubstr("LINE 0300"));
    EXPECT_THAT(caller, HasSubstr("ALLOW K=292 END\r\n"));
    EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");
    EXPECT_EQ(test::le16_at(node.read_node("PCBOARD.SYS"), ps::daily_k), 292);
    EXPECT_THAT(node.read_node("CALLER"), Not(HasSubstr("Carrier Lost")));
}

// With KESTREL_CONSOLE=none the terminal the door was started from is left
// alone: no descriptor of the door's own leads to it (it has only the
// standard descriptors it was given there), however long the call lasts.
TEST(Launch, NoConsoleLeavesTheStartingTerminalAlone) {
    temp_node node;
    program::door_run r = remote_call(node, long_allowance_file(300));
    r.env["KESTREL_COM1"] = "fd:3";
    r.env["KESTREL_CONSOLE"] = "none";
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    exec_args args(r);
    int master = -1;
    const pid_t door = program::start_on_pty(args, r.cwd, master, pair[1]);
    ASSERT_GE(door, 0);
    ::close(pair[1]);
    const char* slave = ptsname(master);
    ASSERT_NE(slave, nullptr);
    const std::string terminal = slave;
    std::string caller;
    const auto deadline = clock_type::now() + std::chrono::seconds(30);
    while (clock_type::now() < deadline && caller.find("More:") == std::string::npos) {
        caller += read_until_end(pair[0], clock_type::now() + std::chrono::milliseconds(50),
                                 [](const std::string&) {});
        read_until_end(master, clock_type::now() + std::chrono::milliseconds(10),
                       [](const std::string&) {});
    }
    ASSERT_THAT(caller, HasSubstr("More:"));
    std::vector<std::string> on_terminal;
    const std::string fds = "/proc/" + std::to_string(door) + "/fd";
    for (const auto& e : std::filesystem::directory_iterator(fds)) {
        const int fd = std::stoi(e.path().filename().string());
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (fd > 2 && (target == terminal || target == "/dev/tty")) on_terminal.push_back(target);
    }
    EXPECT_THAT(on_terminal, ::testing::IsEmpty());
    ASSERT_EQ(::send(pair[0], "NS\r", 3, MSG_NOSIGNAL), 3);
    read_until_end(pair[0], clock_type::now() + std::chrono::seconds(60),
                   [](const std::string&) {});
    EXPECT_EQ(wait_exit(door), 0);
    ::close(pair[0]);
    ::close(master);
}

// --- settings that cannot work ---------------------------------------------

// A port on 127.0.0.1 that nobody listens on.
int closed_port() {
    return program::free_port();
}

// A misspelt setting, a descriptor that is not open, a refused connection, a
// BBS host's socket that is not there, a device that is not there, an
// address that cannot be listened on: the
// message names the setting, $door.err has it, the exit code is 99, and
// neither PCBOARD.SYS nor USERS.SYS is touched (no caller is logged off).
TEST(Launch, AFarEndThatCannotBeOpenedIsAConfigurationError) {
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(closed_port());
    const struct {
        std::string setting;
        std::string message;
    } cases[] = {
        {"fdd:3", "KESTREL_COM1=fdd:3: unknown far end"},
        {"fd:7", "KESTREL_COM1=fd:7: descriptor 7 is not open"},
        {refused, "KESTREL_COM1=" + refused + ": cannot connect to"},
        {"/nonexistent/ttyS0", "KESTREL_COM1=/nonexistent/ttyS0: cannot open"},
        {"listen:192.0.2.1:2323", "KESTREL_COM1=listen:192.0.2.1:2323: cannot listen"},
        {"fd:3,telnets", "KESTREL_COM1=fd:3,telnets: unknown option"},
        {"fd:3,raw,telnet", "KESTREL_COM1=fd:3,raw,telnet: raw and telnet together"},
        {"unix:/nonexistent/s,utf8",
         "KESTREL_COM1=unix:/nonexistent/s,utf8: cannot connect to /nonexistent/s"},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const auto& c : cases) {
        nodes.push_back(std::make_unique<temp_node>());
        program::door_run r = remote_call(*nodes.back(), allowance_file);
        r.env["KESTREL_COM1"] = c.setting;
        r.env["KESTREL_LOG"] = nodes.back()->root_file("door.log");
        runs.push_back(r);
    }
    const std::vector<program::door_result> results = program::run_all(runs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].setting);
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_EQ(res.exit_code, 99) << res.err;
        EXPECT_EQ(res.caller, "");
        EXPECT_THAT(res.err, HasSubstr("Error: " + cases[i].message));
        EXPECT_THAT(res.screen, Not(HasSubstr("Carrier Lost")));
        EXPECT_THAT(node.read_root("$door.err"), HasSubstr(" Error: " + cases[i].message));
        EXPECT_THAT(node.read_root("door.log"),
                    HasSubstr("outcome=fatal: Error: " + cases[i].message));
        EXPECT_FALSE(node.written("PCBOARD.SYS"));
        EXPECT_FALSE(node.written("USERS.SYS"));
        EXPECT_EQ(node.read_node("PCBOARD.SYS"), test::pcboard_sys_bytes());
        EXPECT_EQ(node.read_node("USERS.SYS"), program::users_sys_bytes());
    }
}

}  // namespace
