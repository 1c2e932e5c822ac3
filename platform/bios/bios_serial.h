// The BIOS serial service (INT 14h) over the same virtual UARTs that the
// interrupt-driven driver programs: port n (DX) is COM n+1 at the PC's
// standard address (COM1 = 0). Each call reaches the UART through the port
// bus, so its waits are safe points. A wait (for DSR and CTS, for the
// transmitter, for a byte) gives up after serial_time_out_ms on the clock.
#pragma once

#include <cstdint>

#include "platform/hw/cpu.h"

namespace bios {

constexpr int serial_time_out_ms = 550;          // ten timer ticks
constexpr std::uint8_t serial_timed_out = 0x80;  // in AH

// AH 0: AL = baud (bits 7-5: 110 150 300 600 1200 2400 4800 9600), parity
// (bits 4-3), stop bits (bit 2), word length (bits 1-0). Returns AH = line
// status, AL = modem status.
std::uint16_t serial_init(std::uint16_t port, std::uint8_t params);
// AH 1: raises DTR and RTS, waits for DSR and CTS and an empty holding
// register, sends ch. Returns the line status (bit 7: timed out, not sent).
std::uint8_t serial_send(std::uint16_t port, std::uint8_t ch);
// AH 2: raises DTR, waits for DSR and a byte. Returns AH = line errors
// (bits 1-4; bit 7: timed out), AL = the byte.
std::uint16_t serial_receive(std::uint16_t port);
// AH 3: AH = line status, AL = modem status.
std::uint16_t serial_status(std::uint16_t port);

// INT 14h as a register call (AH function, AL data, DX port; AX back). A port
// outside 0..3 answers AX = 8000h (timed out, no modem lines); another
// function leaves the registers as they were.
void serial_service(cpu::registers& r);

}  // namespace bios
