#include "platform/host/terminals.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace host {

namespace {

// /dev/tty itself: its inode's device number says nothing of the terminal
// it stands for.
bool is_dev_tty(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 0;
}

// Major and minor in one number, whichever way the kernel or the C library
// packed them.
std::uint64_t device_number(unsigned major_number, unsigned minor_number) {
    return std::uint64_t(major_number) << 32 | minor_number;
}
std::uint64_t device_number(dev_t d) {
    return device_number(major(d), minor(d));
}

}  // namespace

std::uint64_t terminal_device(int fd) {
    if (fd < 0 || isatty(fd) != 1) return 0;
#ifdef TIOCGDEV
    unsigned int dev = 0;
    // The kernel's own packing: 12 bits of major, 20 of minor.
    if (ioctl(fd, TIOCGDEV, &dev) == 0 && dev != 0)
        return device_number((dev & 0xFFF00u) >> 8, (dev & 0xFFu) | ((dev >> 12) & 0xFFF00u));
#endif
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    if (!is_dev_tty(st)) return device_number(st.st_rdev);
    // Without the ioctl, /dev/tty is the controlling terminal: its number is
    // that of whichever standard descriptor is that terminal.
    const pid_t session = getsid(0);
    for (int std_fd = 0; std_fd <= 2; ++std_fd) {
        struct stat s {};
        if (tcgetsid(std_fd) == session && fstat(std_fd, &s) == 0 && !is_dev_tty(s))
            return device_number(s.st_rdev);
    }
    return 0;
}

bool same_terminal(int a, int b) {
    const std::uint64_t da = terminal_device(a);
    return da != 0 && da == terminal_device(b);
}

channel channel_of(int fd) {
    channel c;
    c.fd = fd;
    c.open = fd >= 0 && fstat(fd, &c.st) == 0;
    return c;
}

bool same_channel(channel& a, channel& b) {
    if (!a.open || !b.open) return false;
    // Two kinds of file are never one channel: a terminal is a character
    // device on both sides, and one pipe, socket or file has one kind.
    if ((a.st.st_mode & S_IFMT) != (b.st.st_mode & S_IFMT)) return false;
    // Only a character device can be a terminal: a socket, pipe or file is
    // not asked.
    const auto terminal = [](channel& c) {
        if (c.tty < 0) c.tty = S_ISCHR(c.st.st_mode) && isatty(c.fd) == 1 ? 1 : 0;
        return c.tty == 1;
    };
    if (terminal(a) || terminal(b)) return same_terminal(a.fd, b.fd);
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
}

bool same_channel(int a, int b) {
    if (a < 0 || b < 0) return false;
    channel ca = channel_of(a);
    if (!ca.open) return false;
    channel cb = channel_of(b);
    return same_channel(ca, cb);
}

bool path_is_terminal_of(const char* path, int fd) {
    const std::uint64_t d = terminal_device(fd);
    if (d == 0 || path == nullptr) return false;
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    if (is_dev_tty(st)) return is_controlling_terminal(fd);
    return device_number(st.st_rdev) == d;
}

bool is_controlling_terminal(int fd) {
    if (terminal_device(fd) == 0) return false;
    const int t = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t < 0) return false;
    const bool same = same_terminal(fd, t);
    close(t);
    return same;
}

int open_controlling_terminal() {
    const int t = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t < 0 || t > 2) return t;
    const int moved = fcntl(t, F_DUPFD_CLOEXEC, 3);
    close(t);
    return moved;
}

}  // namespace host
