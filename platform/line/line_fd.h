// A far end on host descriptors: an inherited socket or pipe (fd:N), standard
// input and output, a TCP connection, a tty device. Bytes cross in blocks: a
// block handed to write() leaves in one system call (what the descriptor does
// not take waits in a buffer), and a run of small pieces close together
// collects into one block; what the caller sends is read a block at a time,
// and an empty descriptor is asked again only after a millisecond or a few
// dozen calls. Carrier lasts until end of input, a broken connection, a
// hang-up signal or DTR dropping. With utf8, code page 437 is translated to
// and from UTF-8 between the door and the telnet layer (or the wire).
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/hw/serial_far_end.h"
#include "platform/line/line_telnet.h"
#include "platform/line/line_utf8.h"

namespace line {

// The system calls a far end has made, for the tests of block transfers.
struct io_counts {
    std::size_t reads = 0;
    std::size_t writes = 0;
};

class fd_far_end : public hw::serial_far_end {
  public:
    struct options {
        bool telnet = false;  // the telnet layer on the descriptor
        bool offer = false;   // with telnet: offer character mode at once
        bool own = true;      // the descriptors are closed with the far end
        bool utf8 = false;    // the caller's terminal speaks UTF-8 (line_utf8.h)
        int in_flags = -1;    // in_fd's status flags, when the opener has asked for them
    };

    // in_fd and out_fd may be one descriptor (a socket). Both are made
    // non-blocking; their flags are put back when the far end ends.
    fd_far_end(int in_fd, int out_fd, options opt);
    ~fd_far_end() override;
    fd_far_end(const fd_far_end&) = delete;
    fd_far_end& operator=(const fd_far_end&) = delete;

    std::size_t read(std::uint8_t* buf, std::size_t max) override;
    std::size_t write(const std::uint8_t* buf, std::size_t n) override;
    bool carrier() override;
    bool cts() override { return true; }
    bool dsr() override { return true; }
    bool ring() override { return false; }
    // Dropping DTR after it was raised hangs up; the first drop of a line the
    // door never raised (the UART's reset) leaves the call alone.
    void set_dtr(bool on) override;
    void set_rts(bool) override {}
    int poll_fd() override;
    std::size_t transmit_block() const override {
        return is_socket_ ? large_transmit_block : small_transmit_block;
    }
    void flush() override;
    // Puts the input descriptor in the host's idle set while on and connected.
    void wake_on_input(bool on) override;

    // Ends the call: a socket is shut down, so the caller is gone even where
    // the BBS holds the same connection.
    void hang_up();
    // Writes out what is buffered and waits, up to ms in all, until the
    // caller's side has taken it (the reader of a pseudo-terminal or pipe,
    // a socket's peer, a serial port's transmitter); not at all once the
    // carrier is gone.
    void drain(int ms);
    // Puts a terminal's settings back when the far end ends (stdio, tty).
    void restore_terminal_at_end(int fd, const termios& saved);
    const io_counts& counts() const { return counts_; }

    // Called at process exit: drains and restores every far end still open.
    static void end_all();

  protected:
    // The connection is gone (end of input, an error, a signal): no more
    // system calls on it. The descriptors are not shut down.
    void lose_carrier();
    bool connected() const { return connected_; }
    int in_fd() const { return in_fd_; }
    int out_fd() const { return out_fd_; }
    // Whether an empty descriptor may be asked again now (see the top).
    bool may_ask_again();

  private:
    void fill();
    void push();
    void push_if_stale();
    // Writes out what is buffered, waiting up to ms for the descriptor to
    // take it; whether it did.
    bool write_out(int ms);
    // What the output descriptor is, for the wait at the end.
    // st: fd's fstat when the caller has it, else nullptr.
    void watch_reader(int fd, const struct stat* st);
    // Whether the master of a pseudo-terminal has read since the last look,
    // waiting up to ms for it.
    bool reader_reads(int ms = 0);
    bool caller_side_took_all();
    // Ends the call: shut_down also ends a socket connection for whoever
    // else holds it; close_descriptors closes the far end's own descriptors.
    void stop(bool shut_down, bool close_descriptors);

    int in_fd_;
    int out_fd_;
    options opt_;
    bool connected_ = true;
    int idle_fd_ = -1;  // the descriptor in the host's idle set, -1 none
    bool dtr_raised_ = false;
    bool is_socket_ = false;
    enum class out_kind : std::uint8_t { other, socket, pipe, terminal, pty };
    out_kind out_kind_ = out_kind::other;
    int reads_fd_ = -1;    // a pseudo-terminal's watch on its reader (epoll)
    bool unread_ = false;  // written to it since its reader was last seen
    int in_flags_ = -1, out_flags_ = -1;
    std::optional<std::pair<int, termios>> saved_terminal_;
    std::unique_ptr<telnet_layer> telnet_;
    utf8_decoder utf8_in_;
    std::vector<std::uint8_t> utf8_scratch_;  // UTF-8 between the telnet layer and the door

    std::vector<std::uint8_t> in_;  // the caller's bytes not yet read
    std::size_t in_pos_ = 0;
    std::vector<std::uint8_t> out_;  // bytes for the wire not yet written
    std::size_t out_pos_ = 0;
    std::int64_t out_since_us_ = 0;
    std::int64_t last_push_us_ = 0;
    int small_run_ = 0;

    bool last_read_had_data_ = true;
    int quiet_calls_ = 0;
    std::int64_t last_try_us_ = 0;
    io_counts counts_;
};

}  // namespace line
