#include "platform/host/report_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace host {

namespace {

enum class kind : std::uint8_t { unknown, file, socket, own_description, polled_pipe, polled_char };

// Standard error as the reports find it: what kind of file it is, the
// door's own descriptor for it, and what waiting and dropping it has cost.
struct report_state {
    kind stream_kind = kind::unknown;
    int own_fd = -1;  // the door's own description of standard error
    int waited_ms = 0;
    std::uint64_t dropped = 0;
    bool gone = false;
};
constinit report_state report;

void settle_kind() {
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0) {
        report.gone = true;
        return;
    }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        report.stream_kind = kind::file;
        return;
    }
    if (S_ISSOCK(st.st_mode)) {
        report.stream_kind = kind::socket;
        return;
    }
    report.own_fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (report.own_fd >= 0) {
        report.stream_kind = kind::own_description;
        return;
    }
    // A pipe whose reader has closed it cannot be opened for writing.
    if (errno == ENXIO && S_ISFIFO(st.st_mode)) {
        report.gone = true;
        return;
    }
    report.stream_kind = S_ISFIFO(st.st_mode) ? kind::polled_pipe : kind::polled_char;
}

// Waits for room within what the run has left to wait; false when none came.
bool wait_for_room(int fd) {
    for (;;) {
        const int budget =
            std::min(report_wait_per_write_ms, report_wait_per_run_ms - report.waited_ms);
        pollfd p{fd, POLLOUT, 0};
        const auto started = std::chrono::steady_clock::now();
        const int r = ::poll(&p, 1, std::max(budget, 0));
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        report.waited_ms =
            std::min<int>(report_wait_per_run_ms, report.waited_ms + int(spent.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if ((p.revents & POLLOUT) != 0) return true;
        // POLLERR, POLLHUP or POLLNVAL without room: the write below tells.
        return true;
    }
}

// A write to a pipe whose reader is gone must not end the door by SIGPIPE,
// whatever the signal's disposition: it is held while writing, and one that
// the write raised is taken.
class pipe_signal_held {
  public:
    pipe_signal_held() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only_, &before_);
    }
    ~pipe_signal_held() {
        if (!was_pending_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec no_wait{0, 0};
                sigtimedwait(&pipe_only_, nullptr, &no_wait);
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    pipe_signal_held(const pipe_signal_held&) = delete;
    pipe_signal_held& operator=(const pipe_signal_held&) = delete;

  private:
    sigset_t pipe_only_, before_;
    bool was_pending_ = false;
};

// One write that does not block; the bytes taken, 0 for no room now, -1
// when the stream is gone.
ssize_t write_some(const char* bytes, std::size_t count) {
    const pipe_signal_held held;
    ssize_t w = -1;
    switch (report.stream_kind) {
        case kind::socket:
            w = ::send(STDERR_FILENO, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
            break;
        case kind::own_description:
            w = ::write(report.own_fd, bytes, count);
            break;
        case kind::polled_pipe:
            // poll found room for one pipe buffer: a write of PIPE_BUF fits it.
            w = ::write(STDERR_FILENO, bytes, std::min<std::size_t>(count, PIPE_BUF));
            break;
        case kind::polled_char:
            w = ::write(STDERR_FILENO, bytes, std::min<std::size_t>(count, 64));
            break;
        case kind::file:
        case kind::unknown:
            w = ::write(STDERR_FILENO, bytes, count);
            break;
    }
    if (w >= 0) return w == 0 ? -1 : w;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
}

}  // namespace

bool write_report_stream(const char* bytes, std::size_t count) {
    if (report.stream_kind == kind::unknown && !report.gone) settle_kind();
    // Room that poll reports but a write does not find, again and again,
    // is no room.
    int refused = 0;
    while (count > 0 && !report.gone) {
        if (report.stream_kind != kind::file &&
            !wait_for_room(report.stream_kind == kind::own_description ? report.own_fd
                                                                       : STDERR_FILENO)) {
            // A stuck reader: this text is lost, later text may still go.
            report.dropped += count;
            return true;
        }
        const ssize_t w = write_some(bytes, count);
        if (w < 0) {
            report.gone = true;
            break;
        }
        if (w == 0 && ++refused > 100) {
            report.dropped += count;
            return true;
        }
        bytes += w;
        count -= std::size_t(w);
    }
    report.dropped += count;
    return !report.gone;
}

std::uint64_t report_stream_dropped() {
    return report.dropped;
}

bool report_stream_gone() {
    return report.gone;
}

void reset_report_stream() {
    // The descriptor is the host's to let go; the rest is plain state.
    if (report.own_fd >= 0) ::close(report.own_fd);
    report = {};
}

}  // namespace host
