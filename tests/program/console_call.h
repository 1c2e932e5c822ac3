// A call for the whole-program tests of the sysop's console: the door runs in
// a tmux session of 80 x 25 (its local screen is that terminal, the sysop's
// keys are typed there with send-keys) with its caller on a TCP connection
// that the test listens for and reads, and writes its exit code to a file.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "program/run_door.h"
#include "support/tmux_session.h"

namespace program {

// The caller: the door connects to the port the test listens on.
class tcp_caller {
  public:
    tcp_caller() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listener_, 1) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~tcp_caller() {
        if (line_ >= 0) ::close(line_);
        if (listener_ >= 0) ::close(listener_);
    }
    tcp_caller(const tcp_caller&) = delete;
    tcp_caller& operator=(const tcp_caller&) = delete;

    int port() const { return port_; }
    // KESTREL_COM1 for the door.
    std::string com_setting() const { return "tcp:127.0.0.1:" + std::to_string(port_) + ",raw"; }

    // Reads what the door sends until text has arrived past what an earlier
    // wait matched, or the seconds are up.
    bool wait_for(const std::string& text, int seconds = 15) {
        const auto deadline = clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const std::size_t at = received.find(text, matched_);
            if (at != std::string::npos) {
                matched_ = at + text.size();
                return true;
            }
            if (!read_some(deadline)) return false;
        }
    }
    // Reads for the given time (what arrives is kept).
    void read_for(std::chrono::milliseconds time) {
        const auto deadline = clock::now() + time;
        while (read_some(deadline)) {
        }
    }
    void send(const std::string& bytes) {
        if (line_ >= 0) ::send(line_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Everything until the door hangs up; false when it did not.
    bool read_to_end(int seconds = 30) {
        const auto deadline = clock::now() + std::chrono::seconds(seconds);
        while (read_some(deadline)) {
        }
        return hung_up_;
    }

    std::string received;

  private:
    using clock = std::chrono::steady_clock;
    bool read_some(clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0 || hung_up_) return false;
        if (line_ < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) return false;
            line_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            return line_ >= 0;
        }
        pollfd p{line_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) return false;
        char buf[4096];
        const ssize_t got = ::recv(line_, buf, sizeof buf, 0);
        if (got <= 0) {
            hung_up_ = true;
            return false;
        }
        received.append(buf, static_cast<std::size_t>(got));
        return true;
    }

    int listener_ = -1, line_ = -1, port_ = 0;
    std::size_t matched_ = 0;
    bool hung_up_ = false;
};

// The shell command that runs the door as run describes it on the tmux
// terminal (a clean environment, the terminal as its console) and writes
// its exit code to exit_file; the terminal then stays for linger_seconds,
// so that the door's last screen can still be read.
inline std::string door_on_terminal(const door_run& run, const std::string& exit_file,
                                    int linger_seconds = 30) {
    std::string command = "cd " + test::shell_quoted(run.cwd) + " && env -i PATH=/usr/bin:/bin " +
                          "TERM=xterm-256color LANG=C.UTF-8 KESTREL_CONSOLE=tty";
    for (const auto& [k, v] : run.env) command += " " + test::shell_quoted(k + "=" + v);
    command += " " + test::shell_quoted(door_binary());
    for (const std::string& a : run.args) command += " " + test::shell_quoted(a);
    command += "; echo $? > " + test::shell_quoted(exit_file);
    if (linger_seconds > 0) command += "; sleep " + std::to_string(linger_seconds);
    return "sh -c " + test::shell_quoted(command);
}

// The exit code the command above wrote; -1 while there is none.
inline int exit_code_in(const std::string& exit_file, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(exit_file);
        int code = -1;
        if (in >> code) return code;
        ::usleep(50000);
    }
    return -1;
}

}  // namespace program
