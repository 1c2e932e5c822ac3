#include "kit/serial/com_port.h"

#include <initializer_list>
#include <string>

#include "kit/console/chat.h"
#include "kit/door/door_state.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/support/clocks.h"
#include "kit/support/texts.h"
#include "kit/support/trace.h"
#include "platform/bios/bios_serial.h"
#include "platform/dos/dos_system.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/uart_block.h"

constinit serial_state serial;

namespace {

constexpr std::uint16_t none_selected = 0xFFFF;
constexpr std::uint8_t xoff_none = 0xFF;

// The UART's registers (offsets from com_base) and bits, and the 8259's
// ports, by the chip's own register map.
constexpr std::uint16_t reg_data = hw::uart_reg::rbr;  // receive / transmit buffer
constexpr std::uint16_t reg_ier = hw::uart_reg::ier;
constexpr std::uint16_t reg_iir = hw::uart_reg::iir;
constexpr std::uint16_t reg_fcr = hw::uart_reg::fcr;
constexpr std::uint16_t reg_lcr = hw::uart_reg::lcr;
constexpr std::uint16_t reg_mcr = hw::uart_reg::mcr;
constexpr std::uint16_t reg_lsr = hw::uart_reg::lsr;
constexpr std::uint16_t reg_msr = hw::uart_reg::msr;

constexpr std::uint8_t lsr_data_ready = hw::lsr_bit::data_ready;
constexpr std::uint8_t lsr_errors = hw::lsr_bit::errors;
constexpr std::uint8_t lsr_thr_empty = hw::lsr_bit::thr_empty;
constexpr std::uint8_t lsr_tx_empty = hw::lsr_bit::tx_empty;  // holding, FIFO and shift register
constexpr std::uint8_t msr_cts = hw::msr_bit::cts;
constexpr std::uint8_t msr_carrier = hw::msr_bit::dcd;
constexpr std::uint8_t mcr_dtr = hw::mcr_bit::dtr;
constexpr std::uint8_t mcr_rts = hw::mcr_bit::rts;
constexpr std::uint8_t mcr_out2 = hw::mcr_bit::out2;
constexpr std::uint8_t lcr_dlab = hw::lcr_bit::dlab;
constexpr std::uint8_t ier_rx_tx = hw::ier_bit::received_data | hw::ier_bit::thr_empty;
// FIFOs on, receive trigger at 14 bytes.
constexpr std::uint8_t fcr_fifo_14 = hw::fcr_bit::enable | hw::fcr_bit::trigger_mask;
constexpr std::uint8_t iir_no_interrupt = hw::iir_id::none;

constexpr std::uint16_t pic_mask_port = hw::pic_mask_port;
constexpr std::uint16_t pic_command_port = hw::pic_command_port;
constexpr std::uint8_t pic_eoi = hw::pic_non_specific_eoi;

// The key codes the receive service acts on.
constexpr std::uint8_t ctrl_k = key_abort;
constexpr std::uint8_t carrier_lost_code = key_call_ended;

constexpr std::uint16_t write_wait_above = 2700;  // com_write waits for room above this
constexpr std::uint16_t room_wait_above = 2400;

// A UART that keeps reporting interrupts (no UART at the base address, or a
// broken one) must not hold the processor forever.
constexpr int max_interrupt_passes = 256;

// The driver's own state: what com_open found and changed, the transmit
// service's guard, the stall watch of the transmit waits.
struct com_driver_state {
    // What com_open found and changed, for com_close to put back.
    bool installed = false;
    cpu::vector saved_vector = nullptr;
    std::uint8_t saved_lcr = 0;
    std::uint8_t saved_mcr = 0;
    std::uint8_t saved_ier = 0;
    std::uint8_t saved_mask = 0;
    std::uint8_t irq_vector = 0;
    std::uint8_t irq_mask_bit = 0;
    // The transmit service is not re-entered.
    bool tx_running = false;
    // Since when (seconds_now) the transmit waits have seen no byte leave
    // the ring, across waits (one that gives up after com_hold_limit_s drops
    // the ring, and the next text fills it again); -1 while output moves.
    std::int32_t stalled_since = -1;
    // The caller was found gone while output waited: what is sent from then
    // on is dropped at once, as on a line without carrier.
    bool caller_gone = false;
};
constinit com_driver_state com_driver;

// Inline, so that each register's own path is all the code at its access.
[[gnu::always_inline]] inline std::uint8_t uart_in(std::uint16_t reg) {
    return hw::block_in(serial.com_base, reg);
}
[[gnu::always_inline]] inline void uart_out(std::uint16_t reg, std::uint8_t value) {
    hw::block_out(serial.com_base, reg, value);
}

bool no_16550() {
    pstring<8> value(dos::getenv("NO16550"));
    upper_case(value);
    return value == "ON";
}

// The BIOS numbers the ports from 0: COM1 is port 0.
std::uint16_t bios_port() {
    return static_cast<std::uint16_t>(serial.com_port - 1);
}

void ring_empty(com_ring& r) {
    r.in_index = 1;
    r.out_index = 1;
    r.count = 0;
}
// The rings are open to the whole door: an index knocked out of 1..3000
// starts again at 1 rather than reach outside the data. Each index is
// checked where it is used.
std::uint16_t checked_index(std::uint16_t i) {
    return i < 1 || i > com_ring_size ? 1 : i;
}
std::uint16_t next_index(std::uint16_t i) {
    return i == com_ring_size ? 1 : static_cast<std::uint16_t>(i + 1);
}
inline void ring_put(com_ring& r, std::uint8_t c) {
    // Through a local: the byte stored could be taken for the index itself.
    const std::uint16_t i = checked_index(r.in_index);
    r.data[i - 1] = c;
    r.in_index = next_index(i);
    ++r.count;
}
inline std::uint8_t ring_take(com_ring& r) {
    if (r.count == 0) return 0;
    const std::uint16_t i = checked_index(r.out_index);
    const std::uint8_t c = r.data[i - 1];
    // A byte taken is gone from the ring too: what the caller typed (a
    // password) is not kept after it has been read.
    r.data[i - 1] = 0;
    r.out_index = next_index(i);
    --r.count;
    return c;
}

// Interrupts off for the lifetime of the guard, restored as they were.
struct interrupts_off {
    bool were_enabled = cpu::interrupts_enabled();
    interrupts_off() { cpu::disable_interrupts(); }
    ~interrupts_off() {
        if (were_enabled) cpu::enable_interrupts();
    }
    interrupts_off(const interrupts_off&) = delete;
    interrupts_off& operator=(const interrupts_off&) = delete;
};

void receive_service() {
    const std::uint8_t status = uart_in(reg_lsr);
    if (status & lsr_errors) {
        uart_in(reg_data);
        return;
    }
    if (!(status & lsr_data_ready)) return;
    const std::uint8_t c = uart_in(reg_data);
    if (serial.tx_paused) {
        // Any byte ends the pause, and is itself dropped.
        serial.tx_paused = false;
        com_kick();
    } else if (c == serial.xoff_char && serial.xoff_char != xoff_none) {
        // While a key is awaited there is no pause character: a caller's
        // 0xFF is an ordinary byte then, not a pause that eats the next key.
        serial.tx_paused = true;
    } else if (c == ctrl_k) {
        abort_output();
    } else if (c == carrier_lost_code || serial.rx_ring.count >= com_ring_size) {
        // 227 is the carrier-lost code: a caller cannot send it.
    } else {
        ring_put(serial.rx_ring, c);
    }
}

// Inline: the handler runs it for every byte it sends.
[[gnu::always_inline]] inline void transmit_service() {
    if (com_driver.tx_running) return;
    com_driver.tx_running = true;
    if ((uart_in(reg_lsr) & lsr_thr_empty) && serial.tx_ring.count > 0 && !serial.tx_paused &&
        (serial.ignore_cts || (uart_in(reg_msr) & msr_cts))) {
        uart_out(reg_data, ring_take(serial.tx_ring));
    }
    com_driver.tx_running = false;
}

// The interrupt back end is running on a port.
bool driver_active() {
    return !door.bios_serial && com_driver.installed && serial.com_port != 0;
}

// BIOS back end: one received character into the receive ring, when there
// is one (no Ctrl-K, XOFF or 227 handling here).
void bios_poll() {
    if (serial.com_port == 0) return;
    const std::uint16_t status = bios::serial_status(bios_port());
    if (!((status >> 8) & lsr_data_ready)) return;
    const std::uint16_t got = bios::serial_receive(bios_port());
    if (serial.rx_ring.count < com_ring_size)
        ring_put(serial.rx_ring, static_cast<std::uint8_t>(got & 0xFF));
}

// A caller who takes nothing for the keyboard time-out has stopped as
// surely as one who types nothing for it, and the call ends the same way
// (the caller log says why; the caller is logged off); a caller whose time
// is up while output waits is past the time limit. Either way the output
// still queued, and all that follows, is dropped. The time-out is counted
// from the first wait that saw nothing leave.
void end_call_on_stall(std::int32_t stalled_s) {
    const std::int32_t minutes = pcbdat_config.keyboard_timeout;
    const bool timed_out = minutes > 0 && stalled_s / 60 >= minutes;
    // The time limit is looked at only once a stall has outlasted the hold
    // limit (output is being lost by then): a sound run's waits never reach
    // it, and its PCBOARD.SYS minutes are computed where they always were.
    const bool time_up = stalled_s > com_hold_limit_s && !input.call_ended &&
                         (door.run_mode == '-' || door.run_mode == 'N') && !chat.chat_active &&
                         time_left() <= 0;
    if (!timed_out && !time_up) return;
    com_driver.caller_gone = true;
    serial.tx_paused = false;
    {
        interrupts_off guard;
        ring_empty(serial.tx_ring);
    }
    if (time_up) {
        check_time_limit();
    } else if (!input.call_ended) {
        keyboard_expired();
    }
}

// Waits while more than limit bytes are queued. It gives up when the
// carrier is gone (nothing more reaches the caller), and when no byte has
// left the ring for com_hold_limit_s: an XOFF pause is then ended (the
// caller may have forgotten it), and output that CTS still holds is dropped,
// so that a dead line never keeps the door from finishing.
void wait_queued(std::uint16_t limit) {
    cpu::enable_interrupts();
    // Most calls find the room there already: the clock is read only for a
    // wait.
    if (serial.tx_ring.count <= limit) return;
    if (com_driver.caller_gone) {
        interrupts_off guard;
        ring_empty(serial.tx_ring);
        return;
    }
    // A line that has taken everything the UART held has a caller who reads:
    // a stall counted before (a wait that dropped its output) is over.
    if (uart_in(reg_lsr) & lsr_tx_empty) com_driver.stalled_since = -1;
    std::uint16_t last_count = serial.tx_ring.count;
    std::int32_t since = seconds_now();
    std::int32_t last_second = since;
    while (serial.tx_ring.count > limit) {
        com_kick();
        yield_slice();
        if (!com_carrier()) {
            serial.tx_paused = false;
            return;
        }
        const std::int32_t now = seconds_now();
        if (serial.tx_ring.count != last_count || now < since) {
            // Progress, or midnight passed: count the hold from here.
            last_count = serial.tx_ring.count;
            since = now;
            com_driver.stalled_since = -1;
            last_second = now;
            continue;
        }
        if (now != last_second) {
            // Once a second while nothing leaves: has the caller gone?
            last_second = now;
            if (com_driver.stalled_since < 0 || now < com_driver.stalled_since)
                com_driver.stalled_since = since;
            end_call_on_stall(now - com_driver.stalled_since);
            if (com_driver.caller_gone) return;
        }
        if (now - since >= com_hold_limit_s) {
            if (serial.tx_paused) {
                serial.tx_paused = false;
                since = now;
            } else {
                interrupts_off guard;
                ring_empty(serial.tx_ring);
                return;
            }
        }
    }
}

// Waits until the UART has sent what it holds (its FIFO and shift
// register), on the same terms as wait_queued: switching the FIFOs off
// empties them, and on a slow line the last bytes of the call are still
// there when the ring is empty.
void wait_transmitter_empty() {
    if (com_driver.caller_gone) return;
    std::int32_t since = seconds_now();
    while (!(uart_in(reg_lsr) & lsr_tx_empty) && com_carrier()) {
        yield_slice();
        const std::int32_t now = seconds_now();
        if (now < since) since = now;
        if (now - since >= com_hold_limit_s) return;
    }
}

// A far end set for a port the run does not use is a setting the sysop
// meant for this run: the line it opens instead is named, for the sysop
// alone, before it opens.
void warn_unused_far_ends() {
    const bool named = serial.com_port >= 1 && serial.com_port <= hw::max_com;
    const std::string port = "COM" + std::to_string(serial.com_port);
    for (int n = 1; n <= hw::max_com; ++n) {
        if (named && n == serial.com_port) continue;
        const std::string setting = "KESTREL_COM" + std::to_string(n);
        const std::string value = dos::getenv(setting);
        if (value.empty()) continue;
        std::string line = "Warning: " + setting + "=" + value + " is not used: PCBOARD.DAT names ";
        if (!named) {
            line += "no COM port";
        } else {
            const std::string used = dos::getenv("KESTREL_COM" + std::to_string(serial.com_port));
            line += port + " (" +
                    (used.empty() ? "KESTREL_" + port +
                                        " is not set: the caller is on standard input and output"
                                  : "KESTREL_" + port + "=" + used) +
                    ")";
        }
        sysop_line(line);
    }
}

// The fatal path, as kit_init wires it.
com_line_fault_fn line_fault = nullptr;

}  // namespace

void reset_com_port() {
    serial = {};
    com_driver = {};
}

void set_com_line_fault(com_line_fault_fn handler) {
    line_fault = handler;
}

void com_empty_rings() {
    for (com_ring* r : {&serial.rx_ring, &serial.tx_ring}) ring_empty(*r);
}

void com_select() {
    serial.tx_paused = false;
    if (serial.com_port >= 1 && serial.com_port <= 8) {
        const com_port_entry& entry = com_port_table[serial.com_port - 1];
        serial.com_base = digits_word(dos::getenv("COMBASE"));
        if (serial.com_base == 0) serial.com_base = entry.base;
        serial.com_irq = digits_word(dos::getenv("COMIRQ"));
        if (serial.com_irq == 0) serial.com_irq = entry.irq;
        // Only the first 8259 is served: IRQ 0 to 7.
        if (serial.com_base == 0 || serial.com_irq == 0 || serial.com_irq > 7) {
            serial.com_port = 0;
        } else {
            com_driver.irq_vector = static_cast<std::uint8_t>(8 + serial.com_irq);
            com_driver.irq_mask_bit = static_cast<std::uint8_t>(1u << serial.com_irq);
        }
    } else {
        serial.com_port = 0;
    }
    {
        interrupts_off guard;
        com_empty_rings();
    }
    com_raise_dtr();
}

void com_open() {
    if (door.local_mode) serial.com_port = 0;
    if (!door.local_mode) warn_unused_far_ends();
    com_select();
    // The card is in now. One whose line could not be had (a wrong
    // KESTREL_COM setting, a port that would not open) is the sysop's to
    // mend: the door stops before it changes anything, and the caller is
    // not logged off as after a dropped carrier.
    if (serial.com_port != 0) {
        const std::string fault = hw::far_end_fault_at(serial.com_base);
        if (!fault.empty()) {
            // No line to watch: the fatal path must not take the missing
            // far end for a dropped carrier.
            serial.com_port = 0;
            if (line_fault != nullptr) line_fault(fault);
        }
    }
    if (door.bios_serial || serial.com_port == 0 || com_driver.installed) return;

    com_driver.saved_vector = dos::get_vector(com_driver.irq_vector);
    dos::set_vector(com_driver.irq_vector, com_interrupt);
    com_driver.installed = true;

    cpu::disable_interrupts();
    com_driver.saved_lcr = uart_in(reg_lcr);
    // PCBoard set the speed and the data format; the divisor is left alone.
    // With the latch deselected first, offset 1 is the interrupt enable
    // register when it is saved, whatever PCBoard left selected.
    uart_out(reg_lcr, static_cast<std::uint8_t>(com_driver.saved_lcr & ~lcr_dlab));
    com_driver.saved_mcr = uart_in(reg_mcr);
    com_driver.saved_ier = uart_in(reg_ier);
    com_driver.saved_mask = hw::port_in(pic_mask_port);
    if (!no_16550()) {
        // An 8250 or 16450 has no FIFO; the write does nothing there.
        uart_out(reg_fcr, fcr_fifo_14);
        uart_in(reg_iir);
    }
    uart_out(reg_mcr, static_cast<std::uint8_t>(uart_in(reg_mcr) | mcr_out2));
    uart_out(reg_ier, ier_rx_tx);
    hw::port_out(pic_mask_port,
                 static_cast<std::uint8_t>(hw::port_in(pic_mask_port) & ~com_driver.irq_mask_bit));
    cpu::enable_interrupts();

    interrupts_off guard;
    ring_empty(serial.rx_ring);
}

void com_close() {
    if (!door.bios_serial && com_driver.installed && serial.com_base != none_selected) {
        com_flush();
        wait_transmitter_empty();
        cpu::disable_interrupts();
        dos::set_vector(com_driver.irq_vector, com_driver.saved_vector);
        // The interrupt enable register first, while the divisor latch is
        // not selected; the line control (perhaps selecting it) last.
        uart_out(reg_lcr, static_cast<std::uint8_t>(com_driver.saved_lcr & ~lcr_dlab));
        uart_out(reg_ier, com_driver.saved_ier);
        // DTR goes back as PCBoard left it, so closing does not hang up.
        uart_out(reg_mcr, com_driver.saved_mcr);
        uart_out(reg_lcr, com_driver.saved_lcr);
        const std::uint8_t mask = hw::port_in(pic_mask_port);
        hw::port_out(pic_mask_port,
                     static_cast<std::uint8_t>((mask & ~com_driver.irq_mask_bit) |
                                               (com_driver.saved_mask & com_driver.irq_mask_bit)));
        if (!no_16550()) uart_out(reg_fcr, 0);
        cpu::enable_interrupts();
        com_driver.saved_vector = nullptr;
        com_driver.installed = false;
    }
    door.bios_serial = true;
}

void com_interrupt() {
    for (int pass = 0; pass < max_interrupt_passes; ++pass) {
        const std::uint8_t id = uart_in(reg_iir);
        if (id & iir_no_interrupt) break;
        switch ((id >> 1) & 3) {
            case 0:
                uart_in(reg_msr);
                break;
            case 1:
                transmit_service();
                break;
            case 2:  // received data, or the 16550's character time-out
                receive_service();
                break;
            default:
                uart_in(reg_lsr);
                break;
        }
    }
    hw::port_out(pic_command_port, pic_eoi);
}

void com_kick() {
    if (serial.tx_ring.count == 0 || !driver_active()) return;
    interrupts_off guard;
    receive_service();
    transmit_service();
}

void com_write(std::string_view text) {
    text = text.substr(0, 255);
    if (serial.com_write_hook != nullptr) serial.com_write_hook(text);
    serial.xoff_char = 19;
    if (serial.com_port == 0) return;
    if (door.bios_serial) {
        for (char c : text) bios::serial_send(bios_port(), static_cast<std::uint8_t>(c));
        return;
    }
    if (!com_driver.installed || com_driver.caller_gone) return;
    if (serial.tx_ring.count > write_wait_above) com_wait_room();
    for (char c : text) {
        // One byte at a time, so that the transmitter keeps going meanwhile.
        interrupts_off guard;
        // Only a wait that gave up on a dead line can leave too little room;
        // what does not fit then is dropped.
        if (serial.tx_ring.count < com_ring_size)
            ring_put(serial.tx_ring, static_cast<std::uint8_t>(c));
    }
    com_kick();
}

void com_wait_room() {
    if (driver_active()) wait_queued(room_wait_above);
}

void com_flush() {
    if (driver_active()) wait_queued(0);
}

bool com_char_ready() {
    if (serial.com_port == 0) return false;
    if (door.bios_serial) {
        bios_poll();
    } else {
        com_kick();
    }
    return serial.rx_ring.count > 0;
}

std::uint8_t com_read_char() {
    if (serial.com_port == 0 || (!door.bios_serial && !com_driver.installed)) return 0;
    if (door.bios_serial) {
        while (serial.rx_ring.count == 0 && com_carrier()) bios_poll();
        if (serial.rx_ring.count == 0) return carrier_lost_code;
        interrupts_off guard;
        return ring_take(serial.rx_ring);
    }
    while (!com_char_ready()) {
        yield_slice();
        if (!com_carrier()) {
            serial.tx_paused = false;
            com_kick();
            return carrier_lost_code;
        }
    }
    std::uint8_t c;
    {
        interrupts_off guard;
        c = ring_take(serial.rx_ring);
    }
    return serial.seven_bit ? static_cast<std::uint8_t>(c & 0x7F) : c;
}

bool com_carrier() {
    // No port: no line to watch and no registers to read. The door then runs
    // on without caller output instead of ending a call it cannot see.
    if (serial.com_port == 0) return true;
    if (door.bios_serial) {
        bios_poll();
        return bios::serial_status(bios_port()) & msr_carrier;
    }
    if (serial.com_base == none_selected) return true;
    return uart_in(reg_msr) & msr_carrier;
}

bool com_modem_line() {
    if (serial.com_port == 0 || serial.com_base == none_selected) return false;
    return hw::far_end_is_modem_at(serial.com_base);
}

void com_lower_dtr() {
    if (serial.com_port == 0 || serial.com_base == none_selected) return;
    uart_out(reg_mcr, static_cast<std::uint8_t>(uart_in(reg_mcr) & ~mcr_dtr));
}

void com_raise_dtr() {
    if (serial.com_port == 0 || serial.com_base == none_selected) return;
    uart_out(reg_mcr, static_cast<std::uint8_t>(uart_in(reg_mcr) | mcr_dtr | mcr_rts));
}
