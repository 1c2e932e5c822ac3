// The serial port driver: opening and closing the caller's port. (The
// interrupt-driven and BIOS back ends join this unit later.)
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
// Filled by the receive interrupt, drained by the transmit interrupt.
extern com_ring rx_ring;
extern com_ring tx_ring;

// Starts serial I/O on the caller's port (nothing in local mode).
void com_open();
// Stops serial I/O, restores the hardware and switches bios_serial on.
void com_close();
// Queues a text (up to 255 bytes) for the caller, or sends it through the
// BIOS; nothing when no port is in use.
void com_write(std::string_view text);
// Waits while more than 2400 bytes are queued for the caller.
void com_wait_room();
// Empties both rings: indexes back to 1, counts 0 (the caller must have
// interrupts disabled, or be the interrupt handler).
void com_empty_rings();

// TODO(#5): stand-in until the serial driver lands: tests see every text
// com_write is given through this hook (nullptr: the text goes nowhere).
using com_write_hook_fn = void (*)(std::string_view text);
extern com_write_hook_fn com_write_hook;
