// The serial port driver: the caller's COM port, either interrupt-driven (the
// UART and the 8259 programmed directly, 3000-byte rings filled and drained by
// the interrupt handler, XOFF pause, CTS flow control, Ctrl-K abort) or through
// the BIOS serial service, one character at a time. No port in local mode.
#pragma once

#include <cstdint>
#include <string_view>

// A ring of the interrupt-driven back end: the writer stores at in_index, the
// reader takes at out_index; both run from 1 to 3000 and wrap back to 1.
constexpr std::uint16_t com_ring_size = 3000;
struct com_ring {
    std::uint16_t in_index = 1;
    std::uint16_t out_index = 1;
    std::uint16_t count = 0;
    std::uint8_t data[com_ring_size] = {};
};

// What com_write shows each text to (com_write_hook below).
using com_write_hook_fn = void (*)(std::string_view text);

// The driver's state that the door sees: the port and its UART, the
// PCBOARD.DAT switches, the XOFF pause, both rings, the write hook.
struct serial_state {
    // COM port 1 to 8; 0 = no port. From PCBOARD.DAT; com_select clears it
    // when the port has no usable base address or IRQ.
    std::int16_t com_port = 0;
    // I/O base address and IRQ of the UART; hex FFFF until a port is
    // selected.
    std::uint16_t com_base = 0xFFFF;
    std::uint16_t com_irq = 0xFFFF;
    // Transmit without waiting for CTS (PCBOARD.DAT).
    bool ignore_cts = false;
    // Clear bit 7 of received bytes (a '7' in ps_graphics).
    bool seven_bit = false;
    // Transmission paused by the caller's xoff_char.
    bool tx_paused = false;
    // A received byte equal to it pauses transmission: Ctrl-S, set again by
    // every com_write; the key input sets 255 (none) while it waits for a
    // key.
    std::uint8_t xoff_char = 19;
    // Filled by the receive interrupt, drained by the transmit interrupt.
    com_ring rx_ring;
    com_ring tx_ring;
    // Sees every text com_write is given, port or not (tests and the output
    // benchmark count the caller's bytes through it); nullptr: none.
    com_write_hook_fn com_write_hook = nullptr;
};
extern serial_state serial;

struct com_port_entry {
    std::uint16_t base;
    std::uint16_t irq;
};
// Base address and IRQ by COM number (entry 0 is COM1); 0 = none known.
inline constexpr com_port_entry com_port_table[8] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0, 0}, {0, 0}, {0x2E8, 5}, {0x3E8, 5},
};

// A transmit wait that sees no byte leave the ring for this long gives up:
// an XOFF pause is ended, output held by CTS is dropped.
constexpr std::int32_t com_hold_limit_s = 30;

// The driver's start values (for kit_init): no port, base or IRQ selected,
// the PCBOARD.DAT switches off, no pause, xoff_char Ctrl-S, no write hook,
// nothing installed, both rings zeroed and empty.
void reset_com_port();

// Starts serial I/O on the caller's port (com_port := 0 in local mode).
void com_open();
// Stops serial I/O, restores the UART, the vector and the 8259 mask as they
// were found, and switches bios_serial on. A second call changes nothing.
void com_close();
// Picks com_base and com_irq for com_port (COMBASE and COMIRQ, read by their
// decimal digits, else the port table), empties both rings, raises DTR and RTS.
void com_select();

// Queues a text (up to 255 bytes) for the caller, or sends it through the
// BIOS; nothing when no port is in use. Waits for room above 2700 queued.
void com_write(std::string_view text);
// Waits while more than 2400 bytes are queued for the caller.
void com_wait_room();
// Waits until the transmit ring is empty; gives up when the carrier is gone
// or the output has been held for com_hold_limit_s.
void com_flush();
// A received byte is waiting (false with no port).
bool com_char_ready();
// The next received byte, waiting for one; 227 when the carrier is lost
// while waiting, 0 with no port.
std::uint8_t com_read_char();
// The modem reports carrier detect. With no port (com_port 0) there is no
// line to watch: the carrier counts as present.
bool com_carrier();
// The port's line goes to a modem (a real serial port), which takes time to
// hang up and answers commands; false for a socket, a pipe or a terminal,
// and with no port.
bool com_modem_line();
// DTR low (hangs up); DTR and RTS high. Nothing when no port is selected.
void com_lower_dtr();
void com_raise_dtr();
// With interrupts disabled, runs the receive service and then the transmit
// service once, when output is queued and the driver is installed.
void com_kick();
// The UART's interrupt handler.
void com_interrupt();
// Empties both rings: indexes back to 1, counts 0 (the caller must have
// interrupts disabled, or be the interrupt handler).
void com_empty_rings();

// Where com_open sends a far end that could not be had (its fault text): the
// fatal path, which kit_init wires here, so that the driver needs nothing of
// the door above it. The port is already 0 when it runs. nullptr: the run
// goes on without a port. A reset leaves it: it is wiring, not state.
using com_line_fault_fn = void (*)(std::string_view fault);
void set_com_line_fault(com_line_fault_fn handler);
