// A detached tmux session of 80 x 25 on a server of its own, for tests that
// drive a program on a real terminal: start it, type keys with send-keys,
// read the picture back with capture-pane. Header-only: the unit tests and
// the whole-program tests are separate programs.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace test {

// s in single quotes for the shell.
inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What the command prints on its standard output (its errors are dropped).
inline std::string shell_output(const std::string& command) {
    std::string out;
    std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

inline bool tmux_available() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

class tmux_session {
  public:
    explicit tmux_session(const std::string& name)
        : socket_("kestrel-" + name + "-" + std::to_string(getpid())), name_(name) {}
    ~tmux_session() { shell_output(tmux() + " kill-server"); }
    tmux_session(const tmux_session&) = delete;
    tmux_session& operator=(const tmux_session&) = delete;

    std::string tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null"; }

    bool start(const std::string& command) {
        return std::system((tmux() + " new-session -d -x 80 -y 25 -s " + name_ + " " +
                            shell_quoted(command) + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    void keys(const std::string& key) {
        shell_output(tmux() + " send-keys -t " + name_ + " " + key);
    }
    std::string capture(bool colours = false) {
        return shell_output(tmux() + " capture-pane -p " + (colours ? "-e " : "") + "-t " + name_);
    }
    bool alive() {
        return std::system((tmux() + " has-session -t " + name_ + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Waits (at most the given seconds) until the pane shows text.
    bool wait_for(const std::string& text, int seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits (at most ten seconds) until the session has ended.
    bool wait_until_gone() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!alive()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string socket_;
    std::string name_;
};

}  // namespace test
