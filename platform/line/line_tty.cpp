#include "platform/line/line_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/clock.h"

namespace line {

namespace {

// The modem lines are read again after a millisecond or a few dozen calls, so
// the UART's status reads do not cost an ioctl each.
constexpr long long status_retry_us = 1000;
constexpr int status_retry_calls = 64;

long long now_us() {
    return host::real_monotonic_us();
}

}  // namespace

std::unique_ptr<tty_far_end> tty_far_end::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        error = path + " is not a terminal device";
        ::close(fd);
        return nullptr;
    }
    termios raw = saved;
    cfmakeraw(&raw);  // the speed stays as it was found
    // The door watches carrier itself; the driver must not block or end reads
    // when DCD is low.
    raw.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        error = "cannot set " + path + " to raw mode (" + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    auto f = std::make_unique<tty_far_end>(fd);
    f->restore_terminal_at_end(fd, saved);
    return f;
}

tty_far_end::tty_far_end(int fd) : fd_far_end(fd, fd, options{}) {
    int bits = 0;
    modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;
    status_ = bits;
    fresh_ = true;
    last_us_ = now_us();
}

int tty_far_end::status() {
    if (!modem_lines_ || !connected()) return status_;
    if (!fresh_ && ++calls_ < status_retry_calls && now_us() - last_us_ < status_retry_us)
        return status_;
    int bits = 0;
    if (ioctl(in_fd(), TIOCMGET, &bits) == 0) status_ = bits;
    fresh_ = false;
    calls_ = 0;
    last_us_ = now_us();
    return status_;
}

bool tty_far_end::carrier() {
    if (!fd_far_end::carrier()) return false;
    return !modem_lines_ || (status() & TIOCM_CD) != 0;
}

bool tty_far_end::cts() {
    return !modem_lines_ || (status() & TIOCM_CTS) != 0;
}

bool tty_far_end::dsr() {
    return !modem_lines_ || (status() & TIOCM_DSR) != 0;
}

bool tty_far_end::ring() {
    return modem_lines_ && (status() & TIOCM_RI) != 0;
}

void tty_far_end::set_dtr(bool on) {
    if (!modem_lines_) {
        fd_far_end::set_dtr(on);
        return;
    }
    if (!connected()) return;
    // A drop before the door raised DTR is the UART's reset, not a hang-up:
    // the BBS left the line up for the door.
    if (!on && !dtr_raised_) return;
    dtr_raised_ = on;
    int bit = TIOCM_DTR;
    if (!on) flush();
    ioctl(in_fd(), on ? TIOCMBIS : TIOCMBIC, &bit);
    fresh_ = true;
}

void tty_far_end::set_rts(bool on) {
    if (!modem_lines_ || !connected()) return;
    int bit = TIOCM_RTS;
    ioctl(in_fd(), on ? TIOCMBIS : TIOCMBIC, &bit);
    fresh_ = true;
}

}  // namespace line
