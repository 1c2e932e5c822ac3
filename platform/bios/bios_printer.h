// The BIOS printer service (INT 17h). Parallel printer n (0 = LPT1) is what
// KESTREL_LPT<n+1> names: a host file that every character is appended to, or
// "|command", a command whose standard input receives the characters. A
// printer without a setting (or whose file or command cannot be opened, or
// stops taking characters) answers every call with a time-out, as a PC with
// no printer attached does.
#pragma once

#include <cstdint>

#include "platform/hw/cpu.h"

namespace bios {

// Bits of the printer status byte (AH on return).
constexpr std::uint8_t printer_time_out = 0x01;
constexpr std::uint8_t printer_io_error = 0x08;
constexpr std::uint8_t printer_selected = 0x10;
constexpr std::uint8_t printer_out_of_paper = 0x20;
constexpr std::uint8_t printer_acknowledge = 0x40;
constexpr std::uint8_t printer_not_busy = 0x80;

// 00h: prints ch on the printer; returns its status. The file or command is
// opened at the printer's first use and stays open. Each character reaches
// the file or command at once (nothing is held back in the door).
std::uint8_t print_char(std::uint16_t printer, std::uint8_t ch);
// 01h and 02h: the printer's status (01h is the same here: there is nothing
// to reset).
std::uint8_t printer_status(std::uint16_t printer);

// INT 17h as a register call: AH function, AL character, DX printer; the
// status comes back in AH. Anything else leaves the registers as they were.
void printer_service(cpu::registers& r);

// Closes every printer opened so far, waiting for print commands to finish;
// the settings are read again at the next use.
void close_printers();

}  // namespace bios
