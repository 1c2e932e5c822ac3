/*
 * Starts the door as a child process and serves its standard streams and optional caller socket
 * from one poll loop until all watched output has ended or the time-out strikes. Text arriving
 * from the door feeds the conversation steps, whose replies queue up for the caller; afterwards
 * the child is reaped and the exit status, processor time and screen transcript are filled in. A
 * table of runs goes through the same path with one thread for each run, which is why descriptors
 * are close-on-exec and the child's arguments are built before the fork.
 */
#include "program/run_door.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

namespace program {

// An empty KESTREL_BIN counts as unset. The fallback path needs KESTREL_SOURCE_DIR defined at
// compile time.
std::string door_binary() {
    const char* b = std::getenv("KESTREL_BIN");
    if (b && *b) return b;
    return std::string(KESTREL_SOURCE_DIR) + "/build/kestrel";
}

namespace {

// One thread serves all the descriptors, so a blocking write of a long input could deadlock with a
// door that is itself blocked on full output.
void set_nonblock(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

// If a pipe or the socket pair cannot be made, the result keeps its defaults, with exit_code -1
// and no text.
door_result run(const door_run& r) {
    // Done once per process. With SIGPIPE ignored, writing to a door that has gone fails with an
    // error instead of killing the test program.
    static const bool sigpipe_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;
    door_result res;
    // Close-on-exec everywhere: runs started at the same time from other
    // threads must not inherit this run's pipes, or its end of output would
    // wait for their doors.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    int caller_pair[2] = {-1, -1};
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        return res;
    if (r.caller_fd && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller_pair)) return res;
    if (r.stderr_unread) fcntl(err_pipe[0], F_SETPIPE_SZ, 4096);
    if (r.caller_fd && !r.caller_reads) {
        // The kernel's smallest buffers, so that a door whose caller reads
        // nothing finds the line full after a few kilobytes.
        const int small = 1;
        for (int fd : caller_pair) {
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
    }

    std::vector<std::string> argv_s{door_binary()};
    argv_s.insert(argv_s.end(), r.args.begin(), r.args.end());
    std::vector<std::string> env_s;
    for (const char* keep : {"PATH", "HOME", "LANG", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "LSAN_OPTIONS", "LD_PRELOAD", "FAKETIME"}) {
        // What the run sets itself takes the place of the test's own.
        if (r.env.count(keep) != 0) continue;
        if (const char* v = std::getenv(keep)) env_s.push_back(std::string(keep) + "=" + v);
    }
    env_s.push_back("KESTREL_CONSOLE=none");
    std::string transcript;
    if (r.env.count("KESTREL_TRANSCRIPT") == 0) {
        char name[] = "/tmp/kestrel-screen-XXXXXX";
        const int t = mkstemp(name);
        if (t >= 0) {
            close(t);
            transcript = name;
            env_s.push_back("KESTREL_TRANSCRIPT=" + transcript);
        }
    }
    for (auto& [k, v] : r.env) env_s.push_back(k + "=" + v);

    // Built before the fork: with other threads running, the child may only
    // make async-signal-safe calls (no allocation).
    std::vector<char*> argv, envp;
    // These pointers lead into argv_s and env_s, so neither may change from here until execve.
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copy; a copy onto itself keeps
        // the flag, so clear it by hand.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The standard streams are placed first, because in_pipe[0] or another pipe end may itself
        // have the number caller_fd, and this dup2 would then replace it.
        if (r.caller_fd) {
            if (caller_pair[1] == *r.caller_fd) {
                fcntl(caller_pair[1], F_SETFD, 0);
            } else {
                dup2(caller_pair[1], *r.caller_fd);
            }
        }
        if (!r.cwd.empty() && chdir(r.cwd.c_str()) != 0) _exit(126);
        // The door starts with the signal handling a BBS would give it.
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop its copies of the door's ends, or the reads below would never see the
    // end of output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (r.caller_fd) close(caller_pair[1]);

    std::string to_stdin = r.stdin_bytes, to_caller = r.caller_input;
    // Indexed by role: 0 standard input, 1 standard output, 2 standard error, 3 the caller. -1
    // marks one that is closed or was never made.
    int fds[4] = {in_pipe[1], out_pipe[0], err_pipe[0], caller_pair[0]};
    for (int fd : fds)
        if (fd >= 0) set_nonblock(fd);
    if (to_stdin.empty()) {
        close(in_pipe[1]);
        fds[0] = -1;
    }
    std::size_t next_step = 0, matched_to = 0, err_matched_to = 0;
    // A step's keys held back for its delay, and when they go.
    std::string delayed;
    auto delayed_until = std::chrono::steady_clock::time_point::max();
    // Takes every step whose text has arrived; false once the caller hung up.
    auto take_steps = [&]() {
        while (next_step < r.conversation.size() && delayed.empty()) {
            const caller_step& step = r.conversation[next_step];
            const std::string& seen = step.on_stderr ? res.err : res.caller;
            std::size_t& from = step.on_stderr ? err_matched_to : matched_to;
            const std::size_t at = seen.find(step.after, from);
            if (at == std::string::npos) return true;
            // The next search starts behind this match, so one prompt cannot satisfy two steps.
            // With "Name? Name?" and two steps waiting for "Name?", the first matches at 0 and
            // moves the start to 5, and the second matches at 6.
            from = at + step.after.size();
            res.steps_taken_at.push_back(res.caller.size());
            ++next_step;
            if (step.hang_up) return false;
            if (step.delay.count() > 0) {
                delayed = step.send;
                delayed_until = std::chrono::steady_clock::now() + step.delay;
                return true;
            }
            to_caller += step.send;
        }
        return true;
    };
    auto hang_up = [&]() {
        // shutdown ends the connection itself, so the door sees the hang-up even while a child
        // forked by another thread briefly holds a copy of the descriptor.
        shutdown(fds[3], SHUT_RDWR);
        close(fds[3]);
        fds[3] = -1;
    };
    // Steps with an empty text must be taken here, since they may come before the door has sent
    // anything.
    if (fds[3] >= 0 && !take_steps()) hang_up();
    auto deadline = std::chrono::steady_clock::now() + r.timeout;
    // Standard input is left out of the loop's condition: unread input alone does not keep the run
    // going.
    const auto polled = [&](int i) { return fds[i] >= 0 && !(i == 2 && r.stderr_unread); };
    while (polled(1) || polled(2) || polled(3)) {
        pollfd p[4];
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            if (!polled(i)) continue;
            short ev = POLLIN;
            if (i == 0) ev = POLLOUT;
            // With no events asked for, poll still reports POLLHUP and POLLERR, which is how the
            // door's end is noticed.
            if (i == 3 && !r.caller_reads) ev = 0;
            if (i == 3 && !to_caller.empty()) ev |= POLLOUT;
            p[n++] = {fds[i], ev, 0};
        }
        if (!delayed.empty() && std::chrono::steady_clock::now() >= delayed_until) {
            to_caller += delayed;
            delayed.clear();
            delayed_until = std::chrono::steady_clock::time_point::max();
            // Later steps were held while the keys waited, and their text may already be here, so
            // they are tried without waiting for new output.
            if (fds[3] >= 0 && !take_steps()) hang_up();
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(deadline, delayed_until) - std::chrono::steady_clock::now());
        // The cast drops fractions of a millisecond: 0.4 ms left becomes 0, which is not yet a
        // time-out, so the loop goes round again.
        if (left.count() <= 0 && std::chrono::steady_clock::now() < deadline) continue;
        if (left.count() <= 0) {
            res.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // After a time-out or EINTR the revents are still zero, so the pass below does nothing and
        // the remaining time is worked out afresh.
        if (poll(p, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int j = 0; j < n; ++j) {
            int i = 0;
            while (fds[i] != p[j].fd) ++i;
            if (i == 0 && (p[j].revents & (POLLOUT | POLLERR | POLLHUP))) {
                ssize_t w = write(fds[0], to_stdin.data(), to_stdin.size());
                if (w > 0) to_stdin.erase(0, w);
                if (w < 0 || to_stdin.empty()) {
                    close(fds[0]);
                    fds[0] = -1;
                }
                continue;
            }
            if (i == 3 && (p[j].revents & POLLOUT) && !to_caller.empty()) {
                ssize_t w = write(fds[3], to_caller.data(), to_caller.size());
                if (w > 0) to_caller.erase(0, w);
            }
            if (i == 3 && !r.caller_reads) {
                // The caller's end stays until the door's end is gone.
                if (p[j].revents & (POLLHUP | POLLERR)) {
                    close(fds[3]);
                    fds[3] = -1;
                }
                continue;
            }
            // A closed pipe can report POLLHUP without POLLIN; reading then returns what is still
            // buffered, and 0 at the end.
            if (p[j].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[65536];
                ssize_t got = read(fds[i], buf, sizeof buf);
                if (got > 0) {
                    (i == 1 ? res.out : i == 2 ? res.err : res.caller).append(buf, got);
                    if ((i == 2 || i == 3) && fds[3] >= 0 && !take_steps()) {
                        hang_up();
                        // The caller's entry may still be ahead in p; with fds[3] now -1, the
                        // descriptor search above would run past the array.
                        break;
                    }
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(fds[i]);
                    fds[i] = -1;
                }
            }
        }
    }
    // The descriptor is non-blocking, so this drains the pipe and stops at its end or when it is
    // empty.
    if (r.stderr_unread && fds[2] >= 0) {
        char buf[65536];
        for (ssize_t got; (got = read(fds[2], buf, sizeof buf)) > 0;) res.err.append(buf, got);
    }
    // Closed before the wait, so that a door still reading its input meets the end of it.
    for (int fd : fds)
        if (fd >= 0) close(fd);
    int status = 0;
    rusage use{};
    // wait4 reports the usage of this child alone, even with other runs in progress. 1.2 s user
    // and 0.3 s system give 1 + 0.5 = 1.5.
    while (wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
    }
    res.cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
    if (!transcript.empty()) {
        std::ifstream in(transcript, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        res.screen = text.str();
        unlink(transcript.c_str());
    }
    return res;
}

std::vector<door_result> run_all(const std::vector<door_run>& runs) {
    std::vector<std::future<door_result>> pending;
    pending.reserve(runs.size());
    // Without launch::async the library could defer a run until get(), and the runs would follow
    // one another.
    for (const door_run& r : runs) pending.push_back(std::async(std::launch::async, run, r));
    std::vector<door_result> results;
    results.reserve(runs.size());
    for (auto& f : pending) results.push_back(f.get());
    return results;
}

}  // namespace program
