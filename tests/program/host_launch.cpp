/*
 * Launches a door as a child process the way a BBS host would, plays both caller and host from one
 * thread, and gathers what the door wrote and how it ended. The caller's line can be a
 * pseudo-terminal, a loopback TCP socket, a connection the door makes itself, or a pair of pipes
 * with a separate host terminal. Descriptors are made and the child forked under fork_lock; after
 * that a poll loop reaps the door, sends due signals, accepts a connection, carries keys and
 * collects output. The scripted conversation advances as text arrives, and a scripted hang-up
 * starts the clock for the host's signals.
 */
#include "program/host_launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "program/telnet_client.h"

namespace program::hosts {

namespace {

using clock_type = std::chrono::steady_clock;

// Descriptors are made close-on-exec under this lock, and doors are forked
// under it, so that no door of a run going on in another thread inherits
// the ends of this one's (a pseudo-terminal whose slave another process
// holds never reports the door's end).
std::mutex fork_lock;

// openpty has no close-on-exec option, so the flag is set afterwards; fork_lock covers the gap
// between the two calls.
void cloexec(int fd) {
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Leaves -1 behind, which the loop in run reads as an end that is gone, so a second call does
// nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Both ends are -1 when the pair could not be opened; callers test master alone.
struct pty_pair {
    int master = -1, slave = -1;
};

pty_pair open_pty(unsigned short rows, bool utf8_canonical) {
    pty_pair p;
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = 80;
    if (::openpty(&p.master, &p.slave, nullptr, nullptr, &ws) != 0) return {};
    cloexec(p.master);
    cloexec(p.slave);
    // IUTF8 makes the terminal's own line editing erase a whole UTF-8 character instead of one
    // byte. The speed does not slow a pseudo-terminal; it is only what a program asking for the
    // line's settings sees.
    if (utf8_canonical) {
        termios t{};
        tcgetattr(p.slave, &t);
        t.c_iflag |= IUTF8 | ICRNL;
        t.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
        tcsetattr(p.slave, TCSANOW, &t);
    }
    return p;
}

// A connected loopback TCP pair: the caller's end and the host's.
bool loopback_pair(int& caller, int& host) {
    // The port stays 0 in the bind, so the system picks a free one and getsockname puts it into
    // the address that connect uses.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    if (ok) {
        // One thread can do both ends, because the kernel completes the connection into the listen
        // queue before accept is called.
        caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = caller >= 0 && ::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    if (ok) {
        host = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = host >= 0;
    }
    if (listener >= 0) ::close(listener);
    return ok;
}

// A listening socket at "unix:PATH" or "tcp:PORT" (127.0.0.1).
// Listens at where; "tcp:0" takes a port the system chooses, put in *port.
int listen_on(const std::string& where, int* port) {
    if (where.rfind("unix:", 0) == 0) {
        const std::string path = where.substr(5);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // A path that fills sun_path would leave no room for the ending zero that the cleared
        // structure provides, so it is refused.
        if (path.size() >= sizeof a.sun_path) return -1;
        path.copy(a.sun_path, path.size());
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.c_str());
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(s, 1) == 0)
            return s;
        if (s >= 0) ::close(s);
        return -1;
    }
    if (where.rfind("tcp:", 0) != 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(std::atoi(where.c_str() + 4)));
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a fixed port be bound again while connections of an earlier run still linger on it.
    if (s >= 0) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof a;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(s, 1) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        if (port != nullptr) *port = ntohs(a.sin_port);
        return s;
    }
    if (s >= 0) ::close(s);
    return -1;
}

// Goes on after short writes and interrupted calls until everything is out. On false, part of the
// bytes may already have been written; an empty string succeeds without a write.
bool write_all(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += std::size_t(n);
    }
    return true;
}

}  // namespace

// Joins the words so that a POSIX shell splits them back into the same ones. Words of harmless
// characters stay bare; others, the empty word included, go in single quotes, so that a b becomes
// 'a b' and don't becomes 'don'\''t'.
std::string shell_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        const bool plain = !w.empty() && w.find_first_not_of(
                                             "abcdefghijklmnopqrstuvwxyz"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789/._-=:,+") == std::string::npos;
        if (plain) {
            line += w;
        } else {
            line += '\'';
            for (char c : w) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
            line += '\'';
        }
    }
    return line;
}

outcome run(const launch& l) {
    // Done once for the process: a write to a line the door has closed then fails with an error
    // instead of ending the test program.
    static const bool sigpipe_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;
    outcome res;

    // The host listens before the door is named its address: a port the
    // system chose ("{port}" in the arguments) cannot be another test's.
    int listener = -1;
    std::vector<std::string> args = l.argv;
    if (l.line == line_kind::door_connects) {
        int port = 0;
        listener = listen_on(l.listen_at, &port);
        if (listener < 0) return res;
        for (std::string& a : args)
            for (std::size_t at; (at = a.find("{port}")) != std::string::npos;)
                a.replace(at, 6, std::to_string(port));
    }
    std::vector<std::string> argv_s = args;
    // The shell gets the whole command as the one argument after -c. execve makes no PATH search,
    // so the first word must be a path either way.
    if (!l.shell.empty()) argv_s = {l.shell, "-c", shell_line(args)};
    std::vector<std::string> env_s;
    // A variable that the launch sets itself is not inherited as well, so the door never sees two
    // values for one of these names.
    for (const char* keep : {"PATH", "HOME", "LANG", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "LSAN_OPTIONS", "LD_PRELOAD", "FAKETIME"})
        if (const char* v = std::getenv(keep); v != nullptr && l.env.count(keep) == 0)
            env_s.push_back(std::string(keep) + "=" + v);
    for (const auto& [k, v] : l.env) env_s.push_back(k + "=" + v);
    // The pointers lead into argv_s and env_s, which must not change from here to the execve.
    // Building them before the fork spares the child any allocation, which matters when other
    // threads are running.
    std::vector<char*> argv, envp;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);

    // The door's descriptors (target number, source) and the host's ends.
    int caller = -1;        // the caller's end of the line
    int caller_write = -1;  // where the caller's keys go when that is another descriptor
    // Each stays -1 when the launch has no such channel, and the loop then leaves it out.
    int log_read = -1, terminal_read = -1;
    std::vector<int> door_side;  // closed in the host after the fork
    std::vector<std::pair<int, int>> moves;
    int controlling = -1;
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> hold(fork_lock);
        int err_source = -1;
        if (l.errors == error_kind::log_pipe) {
            int p[2];
            if (pipe2(p, O_CLOEXEC) != 0) return res;
            log_read = p[0];
            err_source = p[1];
            door_side.push_back(p[1]);
        }
        if (l.line == line_kind::pty) {
            const pty_pair p = open_pty(l.rows, l.utf8_canonical);
            if (p.master < 0) return res;
            caller = p.master;
            controlling = p.slave;
            door_side.push_back(p.slave);
            // Descriptor 2 is added further down, once err_source is known. If no source was
            // chosen, the door keeps the stderr of the test program.
            moves = {{0, p.slave}, {1, p.slave}};
            if (l.errors == error_kind::caller_line) err_source = p.slave;
        } else if (l.line == line_kind::socket) {
            int host_end = -1;
            if (!loopback_pair(caller, host_end)) return res;
            door_side.push_back(host_end);
            if (l.host_telnet) {
                using namespace telnet;
                const std::string offer = {char(iac), char(will), char(opt_echo),
                                           char(iac), char(will), char(opt_sga),
                                           char(iac), char(dont), char(opt_linemode)};
                // Written before the door exists, so the offer is the first thing the caller
                // reads, ahead of any output of the door. The client's answers go back up the line
                // and reach the door as input.
                write_all(host_end, offer);
            }
            const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            door_side.push_back(null_fd);
            moves = {{0, null_fd}, {1, null_fd}, {l.socket_fd, host_end}};
        } else if (l.line == line_kind::door_connects) {
            const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            door_side.push_back(null_fd);
            moves = {{0, null_fd}, {1, null_fd}};
        } else {
            // The door reads its keys from one pipe and writes to the other, while its controlling
            // terminal is a pseudo-terminal of its own, whose output is collected apart as
            // host_terminal.
            int in[2], out[2];
            if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return res;
            caller = out[0];
            caller_write = in[1];
            door_side.push_back(in[0]);
            door_side.push_back(out[1]);
            moves = {{0, in[0]}, {1, out[1]}};
            const pty_pair t = open_pty(25, false);
            if (t.master < 0) return res;
            terminal_read = t.master;
            controlling = t.slave;
            door_side.push_back(t.slave);
            if (l.errors == error_kind::host_terminal) err_source = t.slave;
        }
        if (err_source >= 0) moves.push_back({2, err_source});

        pid = fork();
        if (pid == 0) {
            // A process can take a controlling terminal only as the leader of a session that has
            // none, so this must come before the ioctl.
            setsid();
            if (controlling >= 0) ioctl(controlling, TIOCSCTTY, 0);
            // Every source out of the way of every target first.
            std::vector<std::pair<int, int>>::size_type i = 0;
            // With socket_fd 5 and an error pipe that happens to be descriptor 5, moving the line
            // first would overwrite the pipe before it reached 2; copies from 200 up avoid that.
            // The cases above make at most four moves, well within the eight.
            int high[8];
            for (i = 0; i < moves.size() && i < 8; ++i)
                high[i] = fcntl(moves[i].second, F_DUPFD_CLOEXEC, 200);
            // dup2 leaves close-on-exec off on the target, so the targets survive the execve while
            // the high copies and the sources close.
            for (i = 0; i < moves.size() && i < 8; ++i) dup2(high[i], moves[i].first);
            // A failed chdir shows up as exit code 126 and a failed execve as 127.
            if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
            // An ignored signal stays ignored across execve, so the door would otherwise inherit
            // the host's setting.
            signal(SIGPIPE, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // The host must give up its copies of the door's ends: while one is open here, reading the
        // other end never reports that the door is gone.
        for (int& fd : door_side) close_fd(fd);
    }
    if (pid < 0) return res;
    if (caller_write < 0) caller_write = caller;

    telnet_client telnet;
    std::string data, to_caller, log_text;
    // matched_to is the offset in data just past the last matched text, and the next step is
    // sought from there only.
    std::size_t next_step = 0, matched_to = 0;
    std::optional<clock_type::time_point> hung_up_at;
    std::size_t next_signal = 0;
    // Keys not yet sent are dropped. A socket is shut down and closed at once, so the door sees
    // the line end; a pseudo-terminal or pipe stays open and is still drained, and there the door
    // learns of the hang-up from the signals in on_hang_up.
    const auto hang_up = [&] {
        res.hung_up = true;
        hung_up_at = clock_type::now();
        to_caller.clear();
        if (l.line == line_kind::socket || l.line == line_kind::door_connects) {
            ::shutdown(caller, SHUT_RDWR);
            close_fd(caller);
            caller_write = -1;
        }
    };
    // Plays every step whose text has arrived. With data "abMore:cd" a step waiting for "More:"
    // matches at 2 and sets matched_to to 7, so a second step for "More:" waits for another
    // prompt. A hang-up ends the conversation, whatever steps remain.
    const auto take_steps = [&] {
        while (!res.hung_up && next_step < l.conversation.size()) {
            const caller_step& step = l.conversation[next_step];
            const std::size_t at = data.find(step.after, matched_to);
            if (at == std::string::npos) return;
            matched_to = at + step.after.size();
            ++next_step;
            if (step.hang_up) {
                hang_up();
                return;
            }
            to_caller += step.send;
        }
    };
    // A step with an empty text to wait for matches at once, so its keys are queued before the
    // door has written anything.
    take_steps();

    const auto deadline = clock_type::now() + l.timeout;
    bool exited = false;
    int status = 0;
    std::optional<clock_type::time_point> ended_at;
    for (;;) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            ended_at = clock_type::now();
            // Plays a host that drops the line as soon as it sees the exit: whatever is still
            // unread then does not reach res.caller.
            if (l.stops_reading_at_exit && !res.hung_up) {
                close_fd(caller);
                caller_write = -1;
            }
        }
        const auto now = clock_type::now();
        // Delays count from the hang-up, not from the signal before: entries of 5 and 10 seconds
        // go out 5 seconds apart. They are sent in list order, one a pass, and none after the door
        // has been reaped.
        if (!exited && hung_up_at && next_signal < l.on_hang_up.size() &&
            now >= *hung_up_at + l.on_hang_up[next_signal].after) {
            kill(pid, l.on_hang_up[next_signal].signal);
            res.signals_sent.push_back(l.on_hang_up[next_signal].signal);
            ++next_signal;
        }
        // The kill is sent once; the loop keeps running until waitpid reports the door, so its
        // last output is still collected.
        if (!exited && now >= deadline && !res.timed_out) {
            res.timed_out = true;
            kill(pid, SIGKILL);
        }
        // Once the door is gone, what it left is read to the end (a moment
        // at most: nothing else holds the door's ends).
        if (listener >= 0 && caller < 0 && !res.hung_up) {
            // A zero timeout keeps this from holding up the rest of the loop. The listener is
            // closed after the first connection, so the door gets one line.
            pollfd a{listener, POLLIN, 0};
            if (::poll(&a, 1, 0) == 1) {
                caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                caller_write = caller;
                if (caller >= 0) close_fd(listener);
            }
        }
        if (exited && ((caller < 0 && log_read < 0 && terminal_read < 0) ||
                       now > *ended_at + std::chrono::seconds(2)))
            break;

        pollfd p[3];
        int n = 0;
        for (int fd : {caller, log_read, terminal_read}) {
            if (fd < 0) continue;
            short ev = POLLIN;
            // Asked for only while keys are waiting: an idle line is nearly always writable, and
            // poll would return at once on every pass.
            if (fd == caller && caller_write == caller && !to_caller.empty()) ev |= POLLOUT;
            p[n++] = {fd, ev, 0};
        }
        // With pipes the keys leave by a descriptor that is not polled, so they are written here
        // in one go.
        if (caller_write >= 0 && caller_write != caller && !to_caller.empty()) {
            if (write_all(caller_write, to_caller)) to_caller.clear();
        }
        if (l.pump_bytes_per_tick > 0) {
            // The pump's pace: a tick, then what is there.
            ::poll(nullptr, 0, 10);
        }
        // With a pace set, the tick has already been waited for. A pump of 100 bytes a tick thus
        // takes at most about 10,000 bytes a second from the caller's line.
        if (::poll(p, nfds_t(n), l.pump_bytes_per_tick > 0 ? 0 : 10) < 0 && errno != EINTR) break;
        for (int j = 0; j < n; ++j) {
            const int fd = p[j].fd;
            if (fd == caller && (p[j].revents & POLLOUT) && !to_caller.empty()) {
                // The line may take only part of the keys; the rest stays queued for the next
                // pass.
                const ssize_t w = ::write(caller, to_caller.data(), to_caller.size());
                if (w > 0) to_caller.erase(0, std::size_t(w));
            }
            // A hang-up or error is read as well: bytes may still be waiting, and only the failing
            // read leads to the descriptor being closed.
            if (!(p[j].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            std::size_t want = sizeof buf;
            if (fd == caller && l.pump_bytes_per_tick > 0)
                want = std::min(want, l.pump_bytes_per_tick);
            const ssize_t got = ::read(fd, buf, want);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // Sockets and pipes end with a read of 0, but on Linux the master of a pseudo-terminal
            // fails with EIO once its last slave is closed; both count as the end.
            if (got <= 0) {
                if (fd == caller) {
                    close_fd(caller);
                    if (caller_write == fd) caller_write = -1;
                }
                if (fd == log_read) close_fd(log_read);
                if (fd == terminal_read) close_fd(terminal_read);
                continue;
            }
            if (fd == caller) {
                // After the hang-up the host goes on reading the door's
                // line, and the bytes go nowhere.
                if (res.hung_up) continue;
                if (l.host_telnet) {
                    std::string answer;
                    telnet.receive(reinterpret_cast<const std::uint8_t*>(buf), std::size_t(got),
                                   answer);
                    // data is replaced by the client's whole text, not added to, so matched_to
                    // holds good only as long as that text keeps its beginning.
                    data = telnet.data;
                    to_caller += answer;
                } else {
                    data.append(buf, std::size_t(got));
                }
                take_steps();
            } else if (fd == log_read) {
                log_text.append(buf, std::size_t(got));
            } else {
                res.host_terminal.append(buf, std::size_t(got));
            }
        }
    }
    for (int* fd : {&caller, &log_read, &terminal_read, &listener}) close_fd(*fd);
    if (caller_write >= 0 && caller_write != caller) ::close(caller_write);
    // Reached with the door unreaped only when poll itself failed; the wait fills in status for
    // the tests below.
    if (!exited) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // One of the two applies: a door ended by a signal leaves exit_code at its initial value.
    if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
    res.caller = data;
    // Splits the log at newlines and keeps empty lines: "a\n\nb" gives "a", "" and "b". A newline
    // at the very end adds no further entry, and a last line without one is still kept.
    std::size_t at = 0;
    while (at < log_text.size()) {
        std::size_t nl = log_text.find('\n', at);
        if (nl == std::string::npos) nl = log_text.size();
        res.log.push_back(log_text.substr(at, nl - at));
        at = nl + 1;
    }
    return res;
}

}  // namespace program::hosts
