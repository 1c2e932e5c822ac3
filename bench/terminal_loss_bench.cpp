// terminal_loss: the door runs from the sysop's terminal (its controlling
// terminal, the local screen drawn there) with the caller on a socket and
// waits at the More prompt; then the terminal hangs up, as when the sysop's
// window is closed. The call must go on, and the door must sleep while it
// waits: reported is the processor time per second of waiting after the
// hang-up (manual time), against a child that only sleeps. Goal: the same
// order as the prompt wait with the terminal there (under 1 ms a second).
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_child.h"

namespace fs = std::filesystem;

namespace {

using bench::door_program;

constexpr auto reach_prompt = std::chrono::seconds(2);
constexpr auto wait_length = std::chrono::seconds(10);

// Processor time the child has used so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::vector<std::string> f;
    std::string cur;
    for (char c : stat.substr(paren + 2)) {
        if (c == ' ') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Fields 14 and 15 of the file, 12 and 13 after the name.
    if (f.size() < 13) return -1;
    return double(std::stol(f[11]) + std::stol(f[12])) / double(::sysconf(_SC_CLK_TCK));
}

const std::string& prompt_node() {
    static const bench::news_node node("kbench-tloss");
    return node.dir;
}

// The processor time per second of waiting after the terminal's hang-up;
// -1 when the run failed.
double after_terminal_loss() {
    bench::restore_shipped(prompt_node(), {"PCBOARD.SYS", "USERS.SYS", "MAIN/USERS"});
    std::vector<std::string> a = {door_program(), "N:\\KESTREL.CFG", "N:\\"};
    std::vector<std::string> e = {"KESTREL_DRIVE_N=" + prompt_node(), "KESTREL_COM1=fd:3",
                                  "KESTREL_CLOCK=2026-12-20 20:23:00", "TERM=xterm",
                                  "PATH=/usr/bin:/bin"};
    const std::vector<char*> argv = bench::exec_vector(a), envp = bench::exec_vector(e);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return -1;
    if (pid == 0) {
        ::dup2(pair[1], 3);
        if (::chdir(prompt_node().c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    // The screen and the caller's text are read and dropped meanwhile.
    const auto drain = [&](std::chrono::steady_clock::duration d, bool terminal) {
        const auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p[2] = {{pair[0], POLLIN, 0}, {terminal ? master : -1, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            char buf[4096];
            for (const pollfd& q : p)
                if (q.fd >= 0 && (q.revents & POLLIN)) (void)!::read(q.fd, buf, sizeof buf);
        }
    };
    drain(reach_prompt, true);
    ::close(master);
    drain(std::chrono::milliseconds(200), false);
    const double before = cpu_seconds(pid);
    drain(wait_length, false);
    const double after = cpu_seconds(pid);
    // Still at the prompt: the hang-up was not taken for the caller's.
    int status = 0;
    const bool still_waiting = ::waitpid(pid, &status, WNOHANG) == 0;
    ::shutdown(pair[0], SHUT_RDWR);
    if (still_waiting) {
        while (::waitpid(pid, &status, 0) < 0) {
        }
    }
    ::close(pair[0]);
    if (!still_waiting || before < 0 || after < before || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return (after - before) / std::chrono::duration<double>(wait_length).count();
}

void terminal_loss_baseline(benchmark::State& state) {
    for (auto _ : state) {
        const bench::child_use u = bench::run_sleeper(wait_length);
        if (u.cpu_s < 0) {
            state.SkipWithError("the sleeping child failed");
            return;
        }
        const double per_s = u.cpu_s / std::chrono::duration<double>(wait_length).count();
        state.SetIterationTime(per_s);
        state.counters["cpu_ms_per_s"] = per_s * 1000;
    }
}

void terminal_loss_kestrel(benchmark::State& state) {
    if (prompt_node().empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return;
    }
    for (auto _ : state) {
        const double per_s = after_terminal_loss();
        if (per_s < 0) {
            state.SkipWithError("the door run failed");
            return;
        }
        state.SetIterationTime(per_s);
        state.counters["cpu_ms_per_s"] = per_s * 1000;
    }
}

}  // namespace

BENCHMARK(terminal_loss_baseline)->Name("terminal_loss/baseline")->UseManualTime()->Iterations(1);
BENCHMARK(terminal_loss_kestrel)->Name("terminal_loss/kestrel")->UseManualTime()->Iterations(1);
