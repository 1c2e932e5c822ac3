// A 16550A UART as a PC's serial card has it: the registers at base + 0..7,
// the 16-byte FIFOs with their receive trigger level and character time-out,
// the divisor latch, modem control and status, and the interrupt
// identification in the chip's priority order. It can also be an 8250 or a
// 16450, which have no FIFOs (the FIFO control write does nothing). Behind
// its pins is a serial_far_end; bytes cross to it in blocks, paced to a baud
// rate when one is set. The UART knows nothing of sockets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/clock.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/serial_far_end.h"
#include "platform/hw/uart_registers.h"

namespace hw {

enum class uart_model { ns8250, ns16450, ns16550a };

// What may be asking for an interrupt, before the interrupt enable register.
struct interrupt_sources {
    bool line_status = false;    // OE, PE, FE or BI latched
    bool received_data = false;  // data ready, or the FIFO at its trigger level
    bool char_timeout = false;   // FIFO below its trigger level and the line quiet
    bool thr_empty = false;
    bool modem_status = false;  // a delta bit of the modem status
};

// The chip's priority order, the one place it is written: the identification
// (low 4 bits of IIR) for the enabled sources, line status > received data /
// time-out > THR empty > modem status. `s` answers line_status(),
// received_data(), char_timeout(), thr_empty() and modem_status(), each asked
// only when it could decide: the UART's own fast paths rank its live state
// through this without building the sources.
template <class Sources>
[[gnu::always_inline]] inline std::uint8_t rank_interrupt(std::uint8_t ier, const Sources& s) {
    if ((ier & ier_bit::line_status) && s.line_status()) return iir_id::line_status;
    if (ier & ier_bit::received_data) {
        if (s.received_data()) return iir_id::received_data;
        if (s.char_timeout()) return iir_id::char_timeout;
    }
    if ((ier & ier_bit::thr_empty) && s.thr_empty()) return iir_id::thr_empty;
    if ((ier & ier_bit::modem_status) && s.modem_status()) return iir_id::modem_status;
    return iir_id::none;
}

// The enables of the sources that rank_interrupt puts below THR empty.
inline constexpr std::uint8_t ier_below_thr_empty = ier_bit::modem_status;

// The identification for sources given as values.
inline std::uint8_t identify_interrupt(std::uint8_t ier, const interrupt_sources& s) {
    struct given {
        const interrupt_sources& s;
        bool line_status() const { return s.line_status; }
        bool received_data() const { return s.received_data; }
        bool char_timeout() const { return s.char_timeout; }
        bool thr_empty() const { return s.thr_empty; }
        bool modem_status() const { return s.modem_status; }
    };
    return rank_interrupt(ier, given{s});
}

class uart16550 final : public port_device {
  public:
    // What moves between the UART and its far end at once. The transmit block
    // holds what the line has shifted out until the far end is given it
    // (full, after a millisecond, or when the door waits); it is as large as
    // the far end asks for (serial_far_end::transmit_block), at most this.
    static constexpr std::size_t rx_block_size = 4096;
    static constexpr std::size_t tx_block_size = serial_far_end::large_transmit_block;

    explicit uart16550(uart_model model = uart_model::ns16550a);
    ~uart16550() override;

    std::uint8_t port_read(std::uint16_t offset) override;
    void port_write(std::uint16_t offset, std::uint8_t value) override;
    port_access access_at(std::uint16_t offset) override;

    // IIR, LSR and MSR as port_read gives them, THR as port_write takes it:
    // the busy registers, which the driver's handler reads and writes for
    // every byte it sends, inline for the bus's routines and the register
    // block's own path (uart_block.h).
    std::uint8_t read_iir();
    std::uint8_t read_lsr();
    std::uint8_t read_msr();
    void write_thr(std::uint8_t value);
    // Any register of the block, as port_read gives it and port_write takes
    // it, the busy ones inline.
    [[gnu::always_inline]] std::uint8_t read_register(std::uint16_t offset) {
        switch (offset) {
            case uart_reg::iir:
                return read_iir();
            case uart_reg::lsr:
                return read_lsr();
            case uart_reg::msr:
                return read_msr();
            default:
                return port_read(offset);
        }
    }
    [[gnu::always_inline]] void write_register(std::uint16_t offset, std::uint8_t value) {
        if (offset == uart_reg::thr) {
            write_thr(value);
        } else {
            port_write(offset, value);
        }
    }

    // Puts f behind the pins (nullptr: nothing connected, no modem lines).
    // The far end is told the current DTR and RTS at once.
    void connect(std::unique_ptr<serial_far_end> f);
    serial_far_end* far_end() const { return far_.get(); }
    uart_model model() const { return model_; }
    // Whether LCR's DLAB is set: offsets 0 and 1 are the divisor latch.
    bool divisor_latched() const { return (lcr_ & lcr_bit::dlab) != 0; }

    // The interrupt line goes to this IRQ of the 8259 (-1: not wired).
    void wire_irq(int irq, int source);
    // 0 = as fast as the host; otherwise bits per second, 10 bits a byte.
    void set_baud(long bits_per_second);
    long baud() const { return baud_; }

    // The pump's three steps at a safe point, with the clock's milliseconds:
    // begin asks the far end for input and its modem lines (when it is time
    // to), move shifts bytes between the FIFOs and the blocks and returns
    // whether anything moved, end writes the transmit block when it is due
    // and keeps the idle descriptor right.
    void begin_pump(std::int64_t now_ms);
    bool move();
    void end_pump();
    // Whether a pump at the time of the last one would find nothing to do:
    // nothing to shift or receive, no time-out pending, no block full or
    // refused, the far end not due to be asked. The pump, when the clock has
    // not moved either, then counts the safe point with note_quiet_pump and
    // skips the three steps.
    bool quiet() const {
        if (tsr_full_ || tx_count_ > 0 || rx_block_pos_ < rx_block_len_) return false;
        if (fifo_on_ && rx_count_ > 0 && rx_count_ < trigger_ && !timeout_) return false;
        if (!far_) return true;
        if (ask_now_ || rx_flowing_ || pumps_since_ask_ + 1 >= ask_every_pumps) return false;
        // A full block, or one the far end would not take (its retry needs the
        // wake-up request of a whole pump). One that fills waits for its
        // millisecond, which only a moving clock brings.
        if (tx_blocked_ || tx_block_len_ == tx_block_limit_) return false;
        // An in-process far end is asked at every safe point.
        return !far_->in_process();
    }
    void note_quiet_pump() {
        // What the three steps would have left: the far end one safe point
        // nearer its next question, both directions idle.
        ++pumps_since_ask_;
        tx_was_busy_ = rx_was_busy_ = false;
    }
    // A far end with a descriptor is asked at least every this many safe
    // points even when the clock stands still.
    static constexpr int ask_every_pumps = 64;

    // The UART's interrupt output (pending and enabled), before OUT2.
    bool interrupt_pending() const { return current_id() != iir_id::none; }
    // What reaches the 8259: the output gated by OUT2 (and off in loop mode).
    bool irq_line() const {
        return interrupt_pending() && (mcr_ & mcr_bit::out2) && !(mcr_ & mcr_bit::loop);
    }

    // The line as the 8259 was last told it: irq_line() after every change.
    bool line_told() const { return line_; }

    // A byte arriving with line errors (lsr_bit::parity_error, framing_error,
    // break_interrupt), for tests of a driver's error handling.
    void inject(std::uint8_t byte, std::uint8_t line_errors);
    // Pushes out the transmit block and everything the transmitter holds,
    // then the far end's own buffers.
    void drain_to_far_end();

    // What may be asking for an interrupt now, before the enables (the
    // identification is identify_interrupt(IER, sources())).
    interrupt_sources sources() const {
        const live_sources live{*this};
        interrupt_sources s;
        s.line_status = live.line_status();
        s.received_data = live.received_data();
        s.char_timeout = live.char_timeout();
        s.thr_empty = live.thr_empty();
        s.modem_status = live.modem_status();
        return s;
    }

  private:
    std::size_t rx_depth() const { return fifo_on_ ? 16 : 1; }
    std::size_t tx_depth() const { return fifo_on_ ? 16 : 1; }
    void update_line() { set_line(irq_line()); }
    void set_line(bool l) {
        if (l == line_) return;
        line_ = l;
        if (pic_ != nullptr) pic_->set_wired_line(irq_, source_bit_, l);
    }
    // Out of line, so that the status register's own path stays small.
    [[gnu::noinline]] bool fifo_holds_error() const {
        for (std::size_t i = 0; i < rx_count_; ++i)
            if (rx_[(rx_head_ + i) % rx_.size()] >> 8) return true;
        return false;
    }
    // When each source asks for an interrupt, read from the chip's state as
    // it stands: the one place these conditions are written.
    struct live_sources {
        const uart16550& u;
        bool line_status() const { return (u.lsr_latch_ & lsr_bit::errors) != 0; }
        // Data ready without FIFOs; with them, the FIFO at its trigger level.
        bool received_data() const {
            return u.fifo_on_ ? u.rx_count_ >= u.trigger_ : u.rx_count_ > 0;
        }
        // Below the trigger level and the line quiet for four characters.
        bool char_timeout() const { return u.fifo_on_ && u.timeout_ && u.rx_count_ > 0; }
        bool thr_empty() const { return u.thre_int_ && u.tx_count_ == 0; }
        bool modem_status() const { return (u.msr_ & msr_bit::deltas) != 0; }
        // line_status(), received_data() and char_timeout(), the sources
        // that rank_interrupt puts above THR empty, all false.
        bool idle_above_thr_empty() const { return u.lsr_latch_ == 0 && u.rx_count_ == 0; }
    };
    // The identification the chip gives now (low 4 bits of IIR); inline,
    // since it runs at every register access.
    [[gnu::always_inline]] std::uint8_t current_id() const {
        return rank_interrupt(ier_, live_sources{*this});
    }
    // Whether the interrupt output reaches the 8259 at all (OUT2 on, not in
    // loop mode).
    bool gate_open() const { return (mcr_ & mcr_bit::out2) && !(mcr_ & mcr_bit::loop); }
    void receive(std::uint8_t byte, std::uint8_t errors);
    [[gnu::noinline]] void clear_line_status();
    [[gnu::noinline]] std::uint8_t read_lsr_full();
    void latch_top();
    void set_modem_lines(bool cts, bool dsr, bool ri, bool dcd);
    void refresh_modem_status();
    void apply_mcr();
    bool write_block();
    // The next byte of the holding register or FIFO into an empty shift
    // register; whether one moved.
    bool load_shift_register();
    bool shift_out_now(std::uint8_t value);
    // Whether a byte written to an empty transmitter goes straight to the
    // block (unpaced, a far end behind the pins, not in loop mode): kept for
    // every write to the transmit register.
    void note_shift_path();
    std::uint8_t word_mask() const;
    void clear_rx_fifo();
    void clear_tx_fifo();
    // Whether the far end's input should end an idle wait now (see
    // serial_far_end::wake_on_input).
    void update_input_wake();
    // Bounds the next idle wait while bytes are still on their way.
    void request_wake();

    uart_model model_;
    std::unique_ptr<serial_far_end> far_;

    std::uint8_t ier_ = 0;
    std::uint8_t lcr_ = 0x03;   // 8 data bits, no parity, 1 stop
    std::uint8_t mask_ = 0xFF;  // word_mask() of lcr_
    std::uint8_t mcr_ = mcr_bit::dtr | mcr_bit::rts | mcr_bit::out2;  // as the BBS left it
    std::uint8_t scr_ = 0;
    std::uint8_t dll_ = 1, dlm_ = 0;
    bool fifo_on_ = false;
    std::uint8_t trigger_ = 1;

    // Receive FIFO: byte | line errors << 8.
    std::array<std::uint16_t, 16> rx_{};
    std::size_t rx_head_ = 0, rx_count_ = 0;
    std::uint8_t last_rbr_ = 0;
    std::uint8_t lsr_latch_ = 0;
    bool timeout_ = false;
    std::int64_t rx_activity_ms_ = 0;

    // Transmit FIFO (depth 1 = the holding register) and shift register.
    std::array<std::uint8_t, 16> tx_{};
    std::size_t tx_head_ = 0, tx_count_ = 0;
    bool tsr_full_ = false;
    std::uint8_t tsr_ = 0;
    bool thre_int_ = false;
    bool shifts_at_once_ = false;

    // Modem status: the lines (bits 4-7) and the deltas (bits 0-3).
    std::uint8_t msr_ = 0;
    bool far_cts_ = false, far_dsr_ = false, far_ri_ = false, far_dcd_ = false;
    bool told_dtr_ = false, told_rts_ = false;

    // The blocks that cross to and from the far end. Only the bytes below
    // their lengths are ever read: left unfilled, so that a new UART does not
    // touch 36 KB it may never use.
    std::array<std::uint8_t, rx_block_size> rx_block_;
    std::size_t rx_block_pos_ = 0, rx_block_len_ = 0;
    std::array<std::uint8_t, tx_block_size> tx_block_;
    std::size_t tx_block_len_ = 0;
    std::size_t tx_block_limit_ = serial_far_end::small_transmit_block;  // the far end's
    std::int64_t tx_block_since_ms_ = 0;
    bool tx_added_ = false;  // since the last pump ended
    int quiet_pumps_ = 0;
    bool tx_blocked_ = false;

    // When to ask a far end that has a descriptor (each question may be a
    // system call): when input flows, when the clock moved, or now and then.
    std::int64_t now_ms_ = 0;
    std::int64_t last_ask_ms_ = -1;
    int pumps_since_ask_ = 0;
    bool rx_flowing_ = false;
    bool ask_now_ = true;

    // Pacing, in bit-milliseconds (a byte is 10 bits = 10000 units).
    long baud_ = 0;
    std::int64_t last_pace_ms_ = -1;
    std::int64_t tx_credit_ = 0, rx_credit_ = 0;
    bool tx_was_busy_ = false, rx_was_busy_ = false;  // at the end of the last pump

    int irq_ = -1;
    std::uint32_t source_bit_ = 0;  // 1 << the source number once wired
    pic8259* pic_ = nullptr;        // the controller, once wired (it lives for good)
    bool line_ = false;
};

// ---- the busy registers

[[gnu::always_inline]] inline std::uint8_t uart16550::read_iir() {
    // The handler's read for every byte it sends, THR empty with the sources
    // that rank above it idle, is named without ranking them.
    const live_sources live{*this};
    const bool only_thr_empty =
        (ier_ & ier_bit::thr_empty) && live.thr_empty() && live.idle_above_thr_empty();
    const std::uint8_t id = only_thr_empty ? iir_id::thr_empty : current_id();
    const auto v = std::uint8_t(id | (fifo_on_ ? iir_id::fifos_enabled : 0));
    if (id != iir_id::thr_empty) return v;
    // Reading the identification that names THR empty is what clears it.
    // Named, it had no enabled source above it: only those below it may
    // still hold the line.
    thre_int_ = false;
    set_line(gate_open() && rank_interrupt(ier_ & ier_below_thr_empty, live) != iir_id::none);
    return v;
}

[[gnu::always_inline]] inline std::uint8_t uart16550::read_lsr() {
    // What the handler sees for every byte it sends: no error latched, no
    // received byte whose error would show. The rest on the full path.
    if (lsr_latch_ == 0 && rx_count_ == 0) {
        if (tx_count_ != 0) return 0;
        return tsr_full_ ? lsr_bit::thr_empty
                         : std::uint8_t(lsr_bit::thr_empty | lsr_bit::tx_empty);
    }
    return read_lsr_full();
}

[[gnu::always_inline]] inline std::uint8_t uart16550::read_msr() {
    const std::uint8_t v = msr_;
    if ((msr_ & msr_bit::deltas) == 0) return v;
    msr_ &= std::uint8_t(~msr_bit::deltas);
    update_line();
    return v;
}

[[gnu::always_inline]] inline bool uart16550::shift_out_now(std::uint8_t value) {
    if (!shifts_at_once_ || tsr_full_ || tx_count_ > 0) return false;
    if (tx_block_len_ == tx_block_limit_ && (tx_blocked_ || !write_block())) return false;
    // Between two safe points the pump's time may be old: a new block
    // counts from the clock itself.
    if (tx_block_len_ == 0) tx_block_since_ms_ = host::current_clock().monotonic_ms();
    tx_block_[tx_block_len_++] = value & mask_;
    tx_added_ = true;
    thre_int_ = true;
    return true;
}

[[gnu::always_inline]] inline void uart16550::write_thr(std::uint8_t value) {
    if (lcr_ & lcr_bit::dlab) {
        dll_ = value;
        return;
    }
    if (shift_out_now(value)) {
        // THR empty again, and nothing else changed: the line is high now if
        // that interrupt is enabled.
        if (!line_ && (ier_ & ier_bit::thr_empty) && gate_open()) set_line(true);
        return;
    }
    if (tx_count_ < tx_depth()) {
        tx_[(tx_head_ + tx_count_) % tx_.size()] = value;
        ++tx_count_;
    } else if (!fifo_on_) {
        // A second write to a full holding register replaces the byte.
        tx_[tx_head_] = value;
    }
    thre_int_ = false;
    update_line();
}

}  // namespace hw
