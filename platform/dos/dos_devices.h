// DOS's character devices: the standard devices behind handles 0 to 4 and
// the reserved names that open them (CON, NUL, AUX, PRN, COM1-4, LPT1-3, in
// any directory and with any extension), and the hooks through which the
// console device reaches the local screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dos {

// Where writes to handles 1 and 2 (and the run-time's standard output) go:
// the local console takes this over; until then they go to the host's
// standard error. Reads of handle 0 come from the input hook (none: end of
// file).
using console_writer = void (*)(const char* bytes, std::size_t count);
void set_console_writer(console_writer w);
using console_reader = std::size_t (*)(char* bytes, std::size_t max);
void set_console_reader(console_reader r);

// For the file services (internal to platform/dos).
enum class device : std::uint8_t { none, console, aux, printer, null };

// The device a DOS name opens, device::none for a name that is no device's.
device device_of(std::string_view name);
// A read of the device: the bytes it gave (the console's input hook; the
// others are at end of file at once).
std::size_t device_read(device dev, char* bytes, std::size_t count);
// A write to the device, which takes every byte (the console's through its hook).
void device_write(device dev, const char* bytes, std::size_t count);

// Gives the console hooks back to the host's standard error and no input
// (part of reset_files).
void reset_console_hooks();

}  // namespace dos
