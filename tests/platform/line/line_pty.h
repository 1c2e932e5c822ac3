// A pseudo-terminal pair for the stdio and tty tests, starting cooked with
// echo on, as a BBS's pty does.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace line_test {

struct pty_pair {
    int master = -1;
    std::string slave_path;
    pty_pair() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const char* name = ptsname(master);
        if (name != nullptr) slave_path = name;
    }
    ~pty_pair() {
        if (master >= 0) close(master);
    }
    int open_slave() const { return ::open(slave_path.c_str(), O_RDWR | O_NOCTTY); }
};

inline bool is_cooked(int fd) {
    termios t{};
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

inline bool is_raw(int fd) {
    termios t{};
    return tcgetattr(fd, &t) == 0 && !(t.c_lflag & (ICANON | ECHO | ISIG)) &&
           !(t.c_oflag & OPOST) && !(t.c_iflag & ICRNL);
}

}  // namespace line_test
