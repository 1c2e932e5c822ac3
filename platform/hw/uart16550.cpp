#include "platform/hw/uart16550.h"

#include <algorithm>
#include <cstring>

#include "platform/host/clock.h"
#include "platform/host/device_trace.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/uart_block.h"

namespace hw {

namespace {

constexpr std::int64_t byte_units = 10 * 1000;  // 10 bits, in bit-milliseconds
constexpr std::int64_t timeout_units = 4 * byte_units;
constexpr std::int64_t max_elapsed_ms = 1000;
// How soon a transmit block that the far end would not take is offered again
// while the door waits.
constexpr int blocked_retry_ms = 50;
constexpr std::uint8_t trigger_levels[4] = {1, 4, 8, 14};

// The line trace's line for a block that crossed to or from the far end:
// what was offered and what the far end took.
[[gnu::cold]] void trace_block(const uart16550* u, const char* what, const std::uint8_t* bytes,
                               std::size_t offered, std::size_t taken) {
    char hex[96];
    host::trace_hex(hex, sizeof hex, bytes, offered);
    if (taken == offered) {
        host::trace_printf("line COM%d far end %s%s", com_number_of(u), what, hex);
    } else {
        host::trace_printf("line COM%d far end %s (took %zu)%s", com_number_of(u), what, taken,
                           hex);
    }
}

}  // namespace

uart16550::uart16550(uart_model model) : model_(model) {}

uart16550::~uart16550() {
    if (detail::bus.block_uart == this) detail::forget_block();
    if (pic_ != nullptr) pic_->set_wired_line(irq_, source_bit_, false);
}

void uart16550::connect(std::unique_ptr<serial_far_end> f) {
    // A far end that goes takes its wake-up on input with it.
    far_ = std::move(f);
    tx_block_limit_ = far_ ? std::clamp<std::size_t>(far_->transmit_block(), 1, tx_block_.size())
                           : serial_far_end::small_transmit_block;
    note_shift_path();
    rx_block_pos_ = rx_block_len_ = 0;
    tx_block_len_ = 0;
    tx_blocked_ = false;
    ask_now_ = true;
    told_dtr_ = told_rts_ = false;
    if (far_) {
        const bool loop = mcr_ & mcr_bit::loop;
        told_dtr_ = (mcr_ & mcr_bit::dtr) && !loop;
        told_rts_ = (mcr_ & mcr_bit::rts) && !loop;
        far_->set_dtr(told_dtr_);
        far_->set_rts(told_rts_);
        far_cts_ = far_->cts();
        far_dsr_ = far_->dsr();
        far_ri_ = far_->ring();
        far_dcd_ = far_->carrier();
    } else {
        far_cts_ = far_dsr_ = far_ri_ = far_dcd_ = false;
    }
    refresh_modem_status();
    // The lines as they stand now are where the deltas count from.
    msr_ &= std::uint8_t(~msr_bit::deltas);
    update_line();
}

void uart16550::wire_irq(int irq, int source) {
    if (pic_ != nullptr) pic_->set_wired_line(irq_, source_bit_, false);
    // A line the 8259 does not have is not wired at all.
    const bool wired = irq >= 0 && irq <= 7 && source >= 0 && source <= 31;
    irq_ = wired ? irq : -1;
    source_bit_ = wired ? std::uint32_t(1) << source : 0;
    pic_ = wired ? &pic() : nullptr;
    line_ = false;
    update_line();
}

void uart16550::set_baud(long bits_per_second) {
    baud_ = bits_per_second > 0 ? bits_per_second : 0;
    note_shift_path();
    tx_credit_ = rx_credit_ = 0;
    last_pace_ms_ = -1;
    if (baud_ > 0) {
        // The divisor the BBS would have programmed for that speed.
        const long d = std::clamp(115200L / baud_, 1L, 65535L);
        dll_ = std::uint8_t(d & 0xFF);
        dlm_ = std::uint8_t(d >> 8);
    }
}

std::uint8_t uart16550::word_mask() const {
    return std::uint8_t(0xFF >> (3 - (lcr_ & lcr_bit::word_length)));
}

// ---- registers

// A read that leaves the interrupt sources as they were leaves the line as
// it is: every change of them elsewhere updates the line.
std::uint8_t uart16550::port_read(std::uint16_t offset) {
    const bool dlab = lcr_ & lcr_bit::dlab;
    std::uint8_t v = 0xFF;
    switch (offset) {
        case uart_reg::rbr:
            if (dlab) return dll_;
            if (rx_count_ > 0) {
                const std::uint16_t e = rx_[rx_head_];
                // What the caller typed is not kept once read.
                rx_[rx_head_] = 0;
                rx_head_ = (rx_head_ + 1) % rx_.size();
                --rx_count_;
                last_rbr_ = std::uint8_t(e & 0xFF);
                latch_top();
            }
            // Reading a byte clears the time-out and starts its timer again.
            timeout_ = false;
            rx_activity_ms_ = now_ms_;
            v = last_rbr_;
            break;
        case uart_reg::ier:
            if (dlab) return dlm_;
            return ier_;
        case uart_reg::iir:
            return read_iir();
        case uart_reg::lcr:
            return lcr_;
        case uart_reg::mcr:
            return mcr_;
        case uart_reg::lsr:
            return read_lsr();
        case uart_reg::msr:
            return read_msr();
        case uart_reg::scr:
            // The 8250 has no scratch register.
            return model_ == uart_model::ns8250 ? 0xFF : scr_;
        default:
            return v;
    }
    update_line();
    return v;
}

void uart16550::port_write(std::uint16_t offset, std::uint8_t value) {
    const bool dlab = lcr_ & lcr_bit::dlab;
    switch (offset) {
        case uart_reg::thr:
            write_thr(value);
            return;
        case uart_reg::ier: {
            if (dlab) {
                dlm_ = value;
                return;
            }
            const std::uint8_t was = ier_;
            ier_ = value & 0x0F;
            // Enabling the THR-empty interrupt while the register is empty
            // raises it at once.
            if (!(was & ier_bit::thr_empty) && (ier_ & ier_bit::thr_empty) && tx_count_ == 0)
                thre_int_ = true;
            break;
        }
        case uart_reg::fcr: {
            if (model_ != uart_model::ns16550a) return;
            const bool enable = value & fcr_bit::enable;
            if (enable != fifo_on_) {
                // Switching the FIFOs on or off empties both.
                clear_rx_fifo();
                clear_tx_fifo();
                fifo_on_ = enable;
            }
            if (enable) {
                if (value & fcr_bit::clear_rx) clear_rx_fifo();
                if (value & fcr_bit::clear_tx) clear_tx_fifo();
                trigger_ = trigger_levels[(value & fcr_bit::trigger_mask) >> 6];
            }
            break;
        }
        case uart_reg::lcr:
            lcr_ = value;
            mask_ = word_mask();
            break;
        case uart_reg::mcr:
            mcr_ = value & 0x1F;
            note_shift_path();
            apply_mcr();
            break;
        case uart_reg::lsr:
            // Writable only in the factory's test mode.
            return;
        case uart_reg::msr:
            return;
        case uart_reg::scr:
            scr_ = value;
            return;
        default:
            return;
    }
    update_line();
}

std::uint8_t uart16550::read_lsr_full() {
    std::uint8_t v = lsr_latch_;
    if (rx_count_ > 0) v |= lsr_bit::data_ready;
    if (tx_count_ == 0) v |= lsr_bit::thr_empty;
    if (tx_count_ == 0 && !tsr_full_) v |= lsr_bit::tx_empty;
    if (fifo_on_ && rx_count_ > 0 && fifo_holds_error()) v |= lsr_bit::fifo_error;
    if (lsr_latch_ != 0) clear_line_status();
    return v;
}

void uart16550::clear_line_status() {
    lsr_latch_ = 0;
    update_line();
}

namespace {
std::uint8_t iir_reader(port_device& d, std::uint16_t) {
    return static_cast<uart16550&>(d).read_iir();
}
std::uint8_t lsr_reader(port_device& d, std::uint16_t) {
    return static_cast<uart16550&>(d).read_lsr();
}
std::uint8_t msr_reader(port_device& d, std::uint16_t) {
    return static_cast<uart16550&>(d).read_msr();
}
void thr_writer(port_device& d, std::uint16_t, std::uint8_t value) {
    static_cast<uart16550&>(d).write_thr(value);
}
}  // namespace

port_access uart16550::access_at(std::uint16_t offset) {
    port_access a = port_device::access_at(offset);
    switch (offset) {
        case uart_reg::thr:
            a.write = thr_writer;
            break;
        case uart_reg::iir:
            a.read = iir_reader;
            break;
        case uart_reg::lsr:
            a.read = lsr_reader;
            break;
        case uart_reg::msr:
            a.read = msr_reader;
            break;
        default:
            break;
    }
    return a;
}

// An unpaced line with a far end takes a byte written to an empty
// transmitter at once: through the shift register into the block, the
// holding register empty again. The driver's handler then sends a run of
// bytes within one interrupt, as it would on a line faster than the
// processor.
void uart16550::note_shift_path() {
    shifts_at_once_ = baud_ == 0 && far_ && !(mcr_ & mcr_bit::loop);
}

void uart16550::clear_rx_fifo() {
    rx_head_ = rx_count_ = 0;
    timeout_ = false;
}

void uart16550::clear_tx_fifo() {
    if (tx_count_ > 0) thre_int_ = true;
    tx_head_ = tx_count_ = 0;
}

// In FIFO mode the error bits belong to the byte at the top of the FIFO and
// show in the line status when that byte gets there.
void uart16550::latch_top() {
    if (rx_count_ > 0)
        lsr_latch_ |= static_cast<std::uint8_t>((rx_[rx_head_] >> 8) & lsr_bit::errors);
}

void uart16550::receive(std::uint8_t byte, std::uint8_t errors) {
    byte &= mask_;
    if (rx_count_ == rx_depth()) {
        lsr_latch_ |= lsr_bit::overrun;
        // Without FIFOs the new byte replaces the unread one; a full FIFO
        // keeps what it has.
        if (!fifo_on_) rx_[rx_head_] = std::uint16_t(byte | (errors << 8));
    } else {
        rx_[(rx_head_ + rx_count_) % rx_.size()] = std::uint16_t(byte | (errors << 8));
        if (++rx_count_ == 1) latch_top();
    }
    rx_activity_ms_ = now_ms_;
}

void uart16550::inject(std::uint8_t byte, std::uint8_t line_errors) {
    receive(byte, line_errors &
                      (lsr_bit::parity_error | lsr_bit::framing_error | lsr_bit::break_interrupt));
    update_line();
}

// ---- modem lines

void uart16550::set_modem_lines(bool cts, bool dsr, bool ri, bool dcd) {
    const std::uint8_t old = msr_;
    std::uint8_t lines = 0;
    if (cts) lines |= msr_bit::cts;
    if (dsr) lines |= msr_bit::dsr;
    if (ri) lines |= msr_bit::ri;
    if (dcd) lines |= msr_bit::dcd;
    std::uint8_t deltas = old & msr_bit::deltas;
    const std::uint8_t changed = (old ^ lines) & 0xF0;
    if (changed & msr_bit::cts) deltas |= msr_bit::delta_cts;
    if (changed & msr_bit::dsr) deltas |= msr_bit::delta_dsr;
    if (changed & msr_bit::dcd) deltas |= msr_bit::delta_dcd;
    // Ring indicator counts only its trailing edge.
    if ((old & msr_bit::ri) && !ri) deltas |= msr_bit::trailing_ri;
    msr_ = std::uint8_t(lines | deltas);
}

void uart16550::refresh_modem_status() {
    if (mcr_ & mcr_bit::loop) {
        // Loop mode ties the modem status to the modem control outputs.
        set_modem_lines(mcr_ & mcr_bit::rts, mcr_ & mcr_bit::dtr, mcr_ & mcr_bit::out1,
                        mcr_ & mcr_bit::out2);
    } else {
        set_modem_lines(far_cts_, far_dsr_, far_ri_, far_dcd_);
    }
}

void uart16550::apply_mcr() {
    const bool loop = mcr_ & mcr_bit::loop;
    // In loop mode the outputs to the modem go inactive.
    const bool dtr = (mcr_ & mcr_bit::dtr) && !loop;
    const bool rts = (mcr_ & mcr_bit::rts) && !loop;
    if (far_) {
        if (dtr != told_dtr_) {
            // What the door has sent goes out before the line drops.
            if (!dtr) drain_to_far_end();
            far_->set_dtr(dtr);
            ask_now_ = true;
        }
        if (rts != told_rts_) far_->set_rts(rts);
    }
    told_dtr_ = dtr;
    told_rts_ = rts;
    refresh_modem_status();
}

// ---- the pump

void uart16550::begin_pump(std::int64_t now_ms) {
    now_ms_ = now_ms;

    if (baud_ > 0) {
        if (last_pace_ms_ < 0) last_pace_ms_ = now_ms;
        const std::int64_t elapsed =
            std::clamp<std::int64_t>(now_ms - last_pace_ms_, 0, max_elapsed_ms);
        last_pace_ms_ = now_ms;
        const std::int64_t gained = elapsed * baud_;
        const std::int64_t cap = std::max<std::int64_t>(byte_units, std::int64_t(baud_) * 1000);
        // A direction that was idle since the last safe point saves up no
        // more than one byte: the next byte starts at once, but a quiet line
        // gives no burst later.
        tx_credit_ = std::min(tx_credit_ + gained, tx_was_busy_ ? cap : byte_units);
        rx_credit_ = std::min(rx_credit_ + gained, rx_was_busy_ ? cap : byte_units);
    }

    if (!far_) {
        far_cts_ = far_dsr_ = far_ri_ = far_dcd_ = false;
        refresh_modem_status();
        return;
    }
    // Around an idle wait the far end is always asked: before it, for what
    // it may already hold (a wait with a key in hand would sleep on a
    // descriptor with nothing new), after it, for what ended the wait.
    const bool cheap = far_->in_process();
    bool ask = cheap || ask_now_ || rx_flowing_ || now_ms != last_ask_ms_ || cpu::at_idle() ||
               ++pumps_since_ask_ >= ask_every_pumps;
    if (!ask) return;
    ask_now_ = false;
    last_ask_ms_ = now_ms;
    pumps_since_ask_ = 0;

    far_cts_ = far_->cts();
    far_dsr_ = far_->dsr();
    far_ri_ = far_->ring();
    far_dcd_ = far_->carrier();
    refresh_modem_status();

    if (!(mcr_ & mcr_bit::loop) && rx_block_pos_ == rx_block_len_) {
        rx_block_pos_ = 0;
        rx_block_len_ = far_->read(rx_block_.data(), rx_block_.size());
        if (rx_block_len_ > rx_block_.size()) rx_block_len_ = rx_block_.size();
        if (host::tracing(host::trace_line) && rx_block_len_ > 0) [[unlikely]]
            trace_block(this, "read", rx_block_.data(), rx_block_len_, rx_block_len_);
        rx_flowing_ = rx_block_len_ > 0;
    }
    if (tx_blocked_) {
        tx_blocked_ = false;
        if (tx_block_len_ > 0) write_block();
    }
    update_line();
}

bool uart16550::load_shift_register() {
    if (tsr_full_ || tx_count_ == 0) return false;
    tsr_ = tx_[tx_head_];
    tx_head_ = (tx_head_ + 1) % tx_.size();
    --tx_count_;
    tsr_full_ = true;
    // The last byte out of the holding register or FIFO empties it.
    if (tx_count_ == 0) thre_int_ = true;
    return true;
}

bool uart16550::move() {
    bool moved = false;
    const bool loop = mcr_ & mcr_bit::loop;

    // Transmitter: holding register / FIFO to the shift register, then out.
    for (;;) {
        if (load_shift_register()) moved = true;
        if (!tsr_full_) break;
        if (baud_ > 0 && tx_credit_ < byte_units) break;
        const std::uint8_t b = tsr_ & mask_;
        if (loop) {
            receive(b, 0);
        } else if (far_) {
            if (tx_block_len_ == tx_block_limit_) {
                if (tx_blocked_ || !write_block()) break;
            }
            if (tx_block_len_ == 0) tx_block_since_ms_ = now_ms_;
            tx_block_[tx_block_len_++] = b;
            tx_added_ = true;
        }
        // With nothing connected the byte goes nowhere, as on a bare card.
        tsr_full_ = false;
        if (baud_ > 0) tx_credit_ -= byte_units;
        moved = true;
    }

    // Receiver: from the block into the FIFO while there is room. A far end
    // waits rather than overruns: its bytes stay in the block.
    if (!loop) {
        while (rx_block_pos_ < rx_block_len_ && rx_count_ < rx_depth()) {
            if (baud_ > 0) {
                if (rx_credit_ < byte_units) break;
                rx_credit_ -= byte_units;
            }
            // Taken out of the block, not copied: what the caller typed is
            // not kept once it has moved on.
            const std::uint8_t byte = rx_block_[rx_block_pos_];
            rx_block_[rx_block_pos_++] = 0;
            receive(byte, 0);
            moved = true;
        }
    }

    // Character time-out: bytes below the trigger level and no more arriving
    // for four character times (at once when the line is not paced).
    if (fifo_on_ && rx_count_ > 0 && rx_count_ < trigger_ && !timeout_) {
        const bool more_coming = !loop && rx_block_pos_ < rx_block_len_;
        const bool quiet_long = baud_ == 0 || (now_ms_ - rx_activity_ms_) * baud_ >= timeout_units;
        if (!more_coming && quiet_long) {
            timeout_ = true;
            moved = true;
        }
    }
    update_line();
    return moved;
}

bool uart16550::write_block() {
    if (!far_ || tx_block_len_ == 0) return true;
    std::size_t n = far_->write(tx_block_.data(), tx_block_len_);
    if (n > tx_block_len_) n = tx_block_len_;
    if (host::tracing(host::trace_line)) [[unlikely]]
        trace_block(this, "write", tx_block_.data(), tx_block_len_, n);
    if (n == 0 && !far_dcd_ && !far_->carrier()) {
        // A line without carrier takes what is sent and loses it, as a modem
        // in command mode would; holding it would stall the door for good.
        n = tx_block_len_;
    }
    if (n > 0) {
        std::memmove(tx_block_.data(), tx_block_.data() + n, tx_block_len_ - n);
        tx_block_len_ -= n;
        tx_block_since_ms_ = now_ms_;
    }
    if (tx_block_len_ > 0) {
        tx_blocked_ = true;
        return false;
    }
    return true;
}

void uart16550::end_pump() {
    tx_was_busy_ = tsr_full_ || tx_count_ > 0;
    rx_was_busy_ = rx_block_pos_ < rx_block_len_;
    const bool added = tx_added_;
    tx_added_ = false;
    if (tx_block_len_ > 0 && !tx_blocked_) {
        // The block goes when it is full, when its first byte has waited a
        // millisecond, or when the door is about to wait: never a system
        // call per byte, and never held while the door waits. An in-process
        // far end, whose clock may stand still, also gets it after two safe
        // points that added nothing.
        quiet_pumps_ = added ? 0 : quiet_pumps_ + 1;
        if (tx_block_len_ == tx_block_limit_ || now_ms_ != tx_block_since_ms_ || cpu::at_idle() ||
            (quiet_pumps_ >= 2 && far_->in_process())) {
            write_block();
            quiet_pumps_ = 0;
        }
    }
    // Nor may the far end keep a short write back for company (an echo, a
    // prompt) while the door sleeps: the caller would wait for it as long.
    if (far_ && cpu::at_idle() && !tx_blocked_) far_->flush();
    update_input_wake();
    request_wake();
}

void uart16550::request_wake() {
    if (!far_) return;
    // Milliseconds until the line has shifted `units` more bit-units.
    auto line_ms = [this](std::int64_t units) {
        return int(std::clamp<std::int64_t>((units + baud_ - 1) / baud_, 1, max_elapsed_ms));
    };
    const std::int64_t tx_bytes = std::int64_t(tx_count_) + (tsr_full_ ? 1 : 0);
    if (tx_blocked_) {
        // The far end takes nothing now: look again a little later.
        host::wake_within(blocked_retry_ms);
    } else if (tx_bytes > 0) {
        // A paced line: when the transmitter has sent what it holds, so that
        // the driver can refill it. Unpaced, the next pump moves it at once.
        if (baud_ > 0) {
            host::wake_within(line_ms(tx_bytes * byte_units - tx_credit_));
        } else if (cpu::at_idle()) {
            host::wake_within(1);
        }
    } else if (tx_block_len_ > 0 && cpu::at_idle()) {
        host::wake_within(1);
    }
    // Unpaced, what the transmitter and the block hold while the door is busy
    // needs no wake-up: the safe point before the door's next wait moves it
    // and hands the block over. A request from then would only cut that
    // wait short (the shortest request since the last wait counts).
    if (baud_ > 0 && rx_block_pos_ < rx_block_len_ && rx_count_ < rx_depth())
        host::wake_within(line_ms(byte_units - rx_credit_));
    if (baud_ > 0 && fifo_on_ && rx_count_ > 0 && rx_count_ < trigger_ && !timeout_)
        host::wake_within(line_ms(timeout_units - (now_ms_ - rx_activity_ms_) * baud_));
}

void uart16550::update_input_wake() {
    if (!far_) return;
    // Input that is not being read (the block still holds bytes, the FIFO is
    // full) would end every idle wait at once, as would a far end that has
    // hung up.
    far_->wake_on_input(far_dcd_ && !(mcr_ & mcr_bit::loop) && rx_block_pos_ == rx_block_len_);
}

void uart16550::drain_to_far_end() {
    if (!far_) return;
    // Everything in the transmitter counts as sent.
    for (;;) {
        load_shift_register();
        if (!tsr_full_) break;
        if (tx_block_len_ == tx_block_limit_) {
            tx_blocked_ = false;
            if (!write_block()) break;
        }
        tx_block_[tx_block_len_++] = tsr_ & mask_;
        tsr_full_ = false;
    }
    tx_blocked_ = false;
    write_block();
    far_->flush();
    update_line();
}

// ---- the register block's own path

uart16550* detail::find_uart_block(std::uint16_t base) {
    if (std::uint32_t(base) + 8 > direct_ports || host::tracing(host::trace_port)) return nullptr;
    auto* u = dynamic_cast<uart16550*>(bus.direct[base].device);
    if (u == nullptr) return nullptr;
    for (std::uint16_t r = 0; r < 8; ++r)
        if (bus.direct[base + r].device != u || bus.direct[base + r].offset != r) return nullptr;
    bus.block_uart = u;
    bus.block_base = base;
    return u;
}

std::uint8_t detail::block_in_elsewhere(std::uint16_t base, std::uint16_t reg) {
    if (reg < 8)
        if (uart16550* u = find_uart_block(base)) return u->read_register(reg);
    const auto port = std::uint16_t(base + reg);
    const std::uint8_t v = read_port(port);
    if (host::tracing(host::trace_port)) [[unlikely]]
        trace_port_access(port, v, false);
    return v;
}

void detail::block_out_elsewhere(std::uint16_t base, std::uint16_t reg, std::uint8_t value) {
    if (reg < 8) {
        if (uart16550* u = find_uart_block(base)) {
            u->write_register(reg, value);
            return;
        }
    }
    const auto port = std::uint16_t(base + reg);
    write_port(port, value);
    if (host::tracing(host::trace_port)) [[unlikely]]
        trace_port_access(port, value, true);
}

}  // namespace hw
