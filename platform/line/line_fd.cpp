#include "platform/line/line_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/host/clock.h"
#include "platform/line/line_signals.h"
#include "platform/rt/wipe.h"

namespace line {

namespace {

// One read takes up to a block; the door's bytes leave in blocks of at most
// out_capacity. What is handed over leaves at once, unless it comes in a run
// of small pieces close together (a writer sending byte by byte): those
// collect until the buffer is full or its oldest byte has waited stale_us.
constexpr std::size_t read_block = 4096;
constexpr std::size_t out_capacity = 8192;
constexpr std::int64_t stale_us = 1000;
constexpr std::size_t small_write = 64;
constexpr int small_run_limit = 4;
// An empty descriptor is asked again after retry_us or retry_calls calls,
// whichever comes first, so a door that polls its UART in a loop does not
// make a system call for every byte it sends. The count keeps a frozen
// clock (faketime) from stopping input.
constexpr std::int64_t retry_us = 1000;
constexpr int retry_calls = 64;
// How long the door's last bytes may take to reach the caller's side at its
// exit: a host that stops reading once the door has gone loses what is
// still queued, and one that ends the call kills the door soon after.
constexpr int exit_drain_ms = 1500;
// A pseudo-terminal's reader is seen only by its reads (see watch_reader);
// once it reads, a little more time for the rest of what it is taking.
constexpr int pty_settle_ms = 10;
// Unix 98 pseudo-terminal slaves.
constexpr unsigned pty_slave_major_first = 136;
constexpr unsigned pty_slave_major_last = 143;

std::int64_t now_us() {
    return host::real_monotonic_us();
}

bool would_block(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

// Never destroyed: the exit handler walks it after static destructors ran.
std::vector<fd_far_end*>& open_far_ends() {
    static auto* list = new std::vector<fd_far_end*>;
    return *list;
}

void end_all_at_exit() {
    fd_far_end::end_all();
}

// known: the flags when the opener has them already, else -1.
int make_non_blocking(int fd, int known = -1) {
    const int flags = known >= 0 ? known : fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

}  // namespace

fd_far_end::fd_far_end(int in_fd, int out_fd, options opt)
    : in_fd_(in_fd), out_fd_(out_fd), opt_(opt) {
    static bool exit_handler = false;
    if (!exit_handler) {
        exit_handler = true;
        std::atexit(end_all_at_exit);
    }
    open_far_ends().push_back(this);
    in_.reserve(read_block);
    out_.reserve(out_capacity);

    in_flags_ = make_non_blocking(in_fd_, opt_.in_flags);
    if (out_fd_ != in_fd_) out_flags_ = make_non_blocking(out_fd_);
    if (in_flags_ < 0 || (out_fd_ != in_fd_ && out_flags_ < 0)) {
        connected_ = false;
        return;
    }
    // One descriptor both ways is asked what it is once.
    struct stat st {};
    const bool known = fstat(in_fd_, &st) == 0;
    is_socket_ = known && S_ISSOCK(st.st_mode);
    watch_reader(out_fd_, known && out_fd_ == in_fd_ ? &st : nullptr);
    if (opt_.telnet) {
        telnet_ = std::make_unique<telnet_layer>();
        if (opt_.offer) {
            telnet_->offer_character_mode(out_);
            out_since_us_ = now_us();
            push();
        }
    }
}

fd_far_end::~fd_far_end() {
    if (connected_) write_out(exit_drain_ms / 2);
    stop(false, true);
    auto& list = open_far_ends();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void fd_far_end::end_all() {
    for (fd_far_end* f : open_far_ends()) {
        if (f->connected_) f->drain(exit_drain_ms);
        f->stop(false, true);
    }
}

bool fd_far_end::may_ask_again() {
    if (last_read_had_data_) return true;
    // A wait that watched the descriptor and saw nothing there was a look.
    std::int64_t quiet_since = 0;
    if (host::take_idle_quiet(in_fd_, quiet_since) && quiet_since > last_try_us_) {
        last_try_us_ = quiet_since;
        quiet_calls_ = 0;
    }
    if (++quiet_calls_ >= retry_calls) return true;
    return now_us() - last_try_us_ >= retry_us;
}

void fd_far_end::fill() {
    if (!connected_ || in_pos_ < in_.size()) return;
    // What ended the door's last wait is read at once, whatever the ration.
    if (!host::take_idle_ready(in_fd_) && !may_ask_again()) return;
    std::uint8_t raw[read_block];
    const ssize_t r = ::read(in_fd_, raw, sizeof raw);
    ++counts_.reads;
    last_try_us_ = now_us();
    quiet_calls_ = 0;
    if (r < 0 && would_block(errno)) {
        last_read_had_data_ = false;
        return;
    }
    if (r <= 0) {
        // End of input, a reset connection, a tty that hung up.
        lose_carrier();
        return;
    }
    last_read_had_data_ = true;
    in_.clear();
    in_pos_ = 0;
    if (telnet_) {
        const std::size_t before = out_.size();
        std::vector<std::uint8_t>& data = opt_.utf8 ? utf8_scratch_ : in_;
        data.clear();
        telnet_->receive(raw, std::size_t(r), data, out_);
        if (opt_.utf8) utf8_in_.decode(data.data(), data.size(), in_);
        // Answers to the caller's options go at once, not with the next text.
        if (out_.size() != before) {
            if (before == out_pos_) out_since_us_ = now_us();
            push();
        }
    } else if (opt_.utf8) {
        utf8_in_.decode(raw, std::size_t(r), in_);
    } else {
        in_.assign(raw, raw + r);
    }
    // What the caller typed (a password) is kept only where it waits to be
    // read.
    rt::wipe(raw, std::size_t(r));
    rt::wipe(utf8_scratch_.data(), utf8_scratch_.size());
}

void fd_far_end::watch_reader(int fd, const struct stat* known) {
    struct stat st {};
    if (known != nullptr) {
        st = *known;
    } else if (fstat(fd, &st) != 0) {
        return;
    }
    if (S_ISSOCK(st.st_mode)) {
        out_kind_ = out_kind::socket;
    } else if (S_ISFIFO(st.st_mode)) {
        out_kind_ = out_kind::pipe;
    } else if (S_ISCHR(st.st_mode) && isatty(fd)) {
        out_kind_ = out_kind::terminal;
        const unsigned m = major(st.st_rdev);
        if (m < pty_slave_major_first || m > pty_slave_major_last) return;
        // A pseudo-terminal's slave cannot count what its master has not
        // read (TIOCOUTQ says 0 and tcdrain returns at once), but each read
        // of the master that leaves it (nearly) empty wakes the slave's
        // writers: an edge-triggered watch for room sees every such read.
        // Each write of the door's wakes them too, which push() takes back.
        const int e = epoll_create1(EPOLL_CLOEXEC);
        if (e < 0) return;
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLET;
        if (epoll_ctl(e, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(e);
            return;
        }
        reads_fd_ = e;
        out_kind_ = out_kind::pty;
        reader_reads();
    }
}

bool fd_far_end::reader_reads(int ms) {
    epoll_event ev{};
    return epoll_wait(reads_fd_, &ev, 1, ms) > 0;
}

bool fd_far_end::caller_side_took_all() {
    int queued = 0;
    switch (out_kind_) {
        case out_kind::socket:
            // Bytes the other end has not taken (a Unix socket) or not
            // acknowledged (TCP).
            return ioctl(out_fd_, SIOCOUTQ, &queued) != 0 || queued == 0;
        case out_kind::pipe:
            return ioctl(out_fd_, FIONREAD, &queued) != 0 || queued == 0;
        case out_kind::terminal:
            // A serial port's queue, not yet shifted out.
            return ioctl(out_fd_, TIOCOUTQ, &queued) != 0 || queued == 0;
        case out_kind::pty:
            return !unread_;
        case out_kind::other:
            break;
    }
    return true;
}

void fd_far_end::push() {
    const std::size_t pending = out_.size() - out_pos_;
    if (!connected_ || pending == 0) return;
    last_push_us_ = now_us();
    const std::uint8_t* p = out_.data() + out_pos_;
    // send() keeps a broken socket from raising SIGPIPE even where the door's
    // handlers are not installed (tests).
    const ssize_t w =
        is_socket_ ? ::send(out_fd_, p, pending, MSG_NOSIGNAL) : ::write(out_fd_, p, pending);
    ++counts_.writes;
    if (w < 0) {
        if (!would_block(errno)) lose_carrier();
        return;
    }
    if (w > 0 && reads_fd_ >= 0) {
        // The wake-up of this write itself.
        reader_reads();
        unread_ = true;
    }
    out_pos_ += std::size_t(w);
    if (out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    }
}

void fd_far_end::push_if_stale() {
    if (out_pos_ < out_.size() && now_us() - out_since_us_ >= stale_us) push();
}

std::size_t fd_far_end::read(std::uint8_t* buf, std::size_t max) {
    if (hangup_signal() != 0) lose_carrier();
    push_if_stale();
    fill();
    const std::size_t n = std::min(max, in_.size() - in_pos_);
    std::copy_n(in_.data() + in_pos_, n, buf);
    rt::wipe(in_.data() + in_pos_, n);
    in_pos_ += n;
    return n;
}

std::size_t fd_far_end::write(const std::uint8_t* buf, std::size_t n) {
    if (hangup_signal() != 0) lose_carrier();
    // With no call on the line the bytes go nowhere, as into a modem that has
    // hung up; the transmitter never sticks.
    if (!connected_) return n;
    if (n < small_write && now_us() - last_push_us_ < stale_us) {
        if (small_run_ < small_run_limit) ++small_run_;
    } else {
        small_run_ = 0;
    }
    std::size_t taken = 0;
    while (taken < n && connected_) {
        if (out_.size() - out_pos_ >= out_capacity) push();
        const std::size_t pending = out_.size() - out_pos_;
        if (pending >= out_capacity) break;
        const std::size_t room = out_capacity - pending;
        // UTF-8 has no 0xFF for the telnet layer to double, so its size is
        // the size on the wire.
        std::size_t k = opt_.utf8 ? utf8_fits(buf + taken, n - taken, room)
                        : telnet_ ? telnet_layer::fits(buf + taken, n - taken, room)
                                  : std::min(room, n - taken);
        if (k == 0) {
            // The next byte needs more places than are left: an IAC that
            // needs two, a character that needs two or three in UTF-8.
            push();
            if (out_.size() - out_pos_ == pending) break;
            continue;
        }
        if (out_pos_ > 0) {
            out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(out_pos_));
            out_pos_ = 0;
        }
        if (out_.empty()) out_since_us_ = now_us();
        if (opt_.utf8 && telnet_) {
            utf8_scratch_.clear();
            cp437_to_utf8(buf + taken, k, utf8_scratch_);
            telnet_->send(utf8_scratch_.data(), utf8_scratch_.size(), out_);
        } else if (opt_.utf8) {
            cp437_to_utf8(buf + taken, k, out_);
        } else if (telnet_) {
            telnet_->send(buf + taken, k, out_);
        } else {
            out_.insert(out_.end(), buf + taken, buf + taken + k);
        }
        taken += k;
    }
    if (!connected_) return n;
    if (small_run_ < small_run_limit)
        push();
    else
        push_if_stale();
    return taken;
}

bool fd_far_end::carrier() {
    if (hangup_signal() != 0) lose_carrier();
    push_if_stale();
    fill();
    return connected_;
}

void fd_far_end::set_dtr(bool on) {
    if (on) {
        dtr_raised_ = true;
    } else if (dtr_raised_) {
        dtr_raised_ = false;
        hang_up();
    }
}

int fd_far_end::poll_fd() {
    return connected_ ? in_fd_ : -1;
}

void fd_far_end::flush() {
    push();
}

void fd_far_end::wake_on_input(bool on) {
    const int want = on ? poll_fd() : -1;
    if (want == idle_fd_) return;
    if (idle_fd_ >= 0) host::remove_idle_fd(idle_fd_);
    idle_fd_ = want;
    if (idle_fd_ >= 0) host::add_idle_fd(idle_fd_, POLLIN);
}

void fd_far_end::hang_up() {
    push();
    stop(true, true);
}

bool fd_far_end::write_out(int ms) {
    const std::int64_t deadline = now_us() + std::int64_t(ms) * 1000;
    for (;;) {
        push();
        if (!connected_ || out_pos_ == out_.size()) return connected_;
        const std::int64_t left_us = deadline - now_us();
        if (left_us <= 0) return false;
        pollfd p{out_fd_, POLLOUT, 0};
        if (poll(&p, 1, int(left_us / 1000) + 1) < 0 && errno != EINTR) return false;
    }
}

void fd_far_end::drain(int ms) {
    // A caller who has gone takes nothing more.
    if (hangup_signal() != 0) lose_carrier();
    const std::int64_t deadline = now_us() + std::int64_t(ms) * 1000;
    auto left_ms = [&] { return int(std::max<std::int64_t>(0, deadline - now_us()) / 1000); };
    if (!write_out(ms)) return;
    // Then the caller's side takes it: the host's end of a pseudo-terminal
    // or pipe reads it, a socket's peer receives it, a serial port shifts
    // it out. Nothing tells when a queue has emptied, so it is looked at
    // again after 1, 2, 4 ... ms, at most 50 apart: a caller who reads is
    // seen to have everything at once, one who has stopped costs a few
    // dozen looks rather than one every few milliseconds.
    int pause_ms = 1;
    while (connected_ && !caller_side_took_all()) {
        const int left = left_ms();
        if (left <= 0 || hangup_signal() != 0) return;
        pollfd p{out_fd_, 0, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
        if (out_kind_ != out_kind::pty) {
            poll(nullptr, 0, std::min(left, pause_ms));
            pause_ms = std::min(pause_ms * 2, 50);
        } else if (reader_reads(std::min(left, 50))) {
            // It reads: until it stops for a moment.
            while (left_ms() > 0 && reader_reads(std::min(left_ms(), pty_settle_ms))) {
            }
            unread_ = false;
        }
    }
}

void fd_far_end::restore_terminal_at_end(int fd, const termios& saved) {
    saved_terminal_ = std::make_pair(fd, saved);
}

void fd_far_end::lose_carrier() {
    stop(false, false);
}

void fd_far_end::stop(bool shut_down, bool close_descriptors) {
    if (connected_) {
        connected_ = false;
        out_.clear();
        out_pos_ = 0;
        wake_on_input(false);
        if (shut_down && is_socket_) shutdown(in_fd_, SHUT_RDWR);
        if (reads_fd_ >= 0) ::close(reads_fd_);
        reads_fd_ = -1;
        if (saved_terminal_) tcsetattr(saved_terminal_->first, TCSANOW, &saved_terminal_->second);
        saved_terminal_.reset();
        if (in_flags_ >= 0) fcntl(in_fd_, F_SETFL, in_flags_);
        if (out_fd_ != in_fd_ && out_flags_ >= 0) fcntl(out_fd_, F_SETFL, out_flags_);
    }
    // A lost call keeps its descriptors until the far end ends, so their
    // numbers are not reused while the UART may still name them.
    if (!close_descriptors || in_fd_ < 0) return;
    if (opt_.own) {
        if (in_fd_ > 2) close(in_fd_);
        if (out_fd_ != in_fd_ && out_fd_ > 2) close(out_fd_);
    }
    in_fd_ = -1;
    out_fd_ = -1;
}

}  // namespace line
