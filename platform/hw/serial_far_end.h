// The far end of a COM port: whatever sits behind the UART's pins (a caller on
// a socket, standard input and output, a real serial port, a test). The UART
// knows nothing of sockets; it moves bytes through this interface in blocks
// and reads the modem lines from it. Every call is non-blocking.
//
// A far end with a descriptor (poll_fd() >= 0) may spend a system call on a
// question, so while it has nothing to give it is asked (read, modem lines)
// at most once per millisecond of the clock or every 64 safe points; one
// without a descriptor (in_process()) is asked at every safe point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hw {

struct serial_far_end {
    virtual ~serial_far_end() = default;

    // Up to max bytes that the far end has sent; 0 when nothing is there now
    // (or at end of input: carrier() then says false).
    virtual std::size_t read(std::uint8_t* buf, std::size_t max) = 0;
    // Takes as many of the n bytes as it can now; 0 when it cannot take more.
    virtual std::size_t write(const std::uint8_t* buf, std::size_t n) = 0;

    // The modem status lines as the far end drives them.
    virtual bool carrier() = 0;  // DCD
    virtual bool cts() = 0;
    virtual bool dsr() = 0;
    virtual bool ring() = 0;  // RI

    // The modem control lines as the UART drives them. Dropping DTR hangs up.
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;

    // A descriptor that becomes readable when read() has something (or the far
    // end broke); -1 when there is none.
    virtual int poll_fd() = 0;
    // Pushes out whatever the far end holds in its own buffers.
    virtual void flush() = 0;

    // While on, input arriving from the far end ends the door's idle wait (a
    // far end with a descriptor puts it in the host's idle set). The UART
    // turns it off while it is not taking input (its block still holds
    // bytes, loop mode) and once the carrier is gone, since input that
    // stays unread would end every idle wait at once. An in-process far end
    // needs nothing.
    virtual void wake_on_input(bool) {}

    // Whether the far end is a modem on a real serial port. Only a modem
    // needs time to hang up (it still sends what it buffers when the call
    // was slower than the port) and answers commands; a socket, a pipe or a
    // pseudo-terminal hangs up at once and says nothing back.
    virtual bool is_modem() const { return false; }

    // The most bytes the UART lets the line shift out before the far end is
    // given them: beside what the far end's own buffers hold, what a caller's
    // pause (XOFF) or abort (Ctrl-K) can no longer stop. A socket's buffers
    // hold far more than the large block anyway, and a long display then
    // costs few writes; a serial port or a terminal holds little, so the
    // block stays small there.
    static constexpr std::size_t small_transmit_block = 4096;
    static constexpr std::size_t large_transmit_block = 32768;
    virtual std::size_t transmit_block() const { return small_transmit_block; }

    // Whether the far end lives in this process (no descriptor): asking it
    // costs no system call.
    bool in_process() { return poll_fd() < 0; }
};

}  // namespace hw
