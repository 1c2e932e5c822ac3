// The device trace: what the virtual PC does for the kit, line by line, for a
// developer or a sysop looking into a port that will not talk. Each kind is
// switched on by name in KESTREL_TRACE (a comma-separated subset, or "all"):
//
//   port  every IN and OUT by register name ("COM1 IER <- 0F", "PIC1 IMR -> EF")
//   irq   the 8259's interrupt lines going up and down, and its deliveries
//   int   the processor's interrupts: hardware handlers entered, INT n calls
//         with the registers before and after
//   dos   the DOS file services with their arguments and results
//   line  what crosses between a UART and its far end: byte counts and the
//         first bytes in hex
//
// The lines go to the file KESTREL_TRACE_FILE names, or to kestrel-trace.log
// in the working directory; the file is appended to, each line written whole
// (several nodes may share one), every line starting with the process id.
// A file that cannot be opened leaves the trace off. Off, each site costs one
// test of a global flag.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

enum trace_kind : std::uint8_t {
    trace_port = 0x01,
    trace_irq = 0x02,
    trace_int = 0x04,
    trace_dos = 0x08,
    trace_line = 0x10,
};

// The trace as it runs: the kinds switched on and the file they go to.
struct device_trace_state {
    std::uint8_t trace_kinds = 0;
    int trace_fd = -1;  // the trace file; -1: none
};
namespace detail {
extern device_trace_state trace;
}  // namespace detail

// Whether that kind is traced: the check at every site.
[[gnu::always_inline]] inline bool tracing(trace_kind k) {
    return (detail::trace.trace_kinds & k) != 0;
}

// The kinds named in a KESTREL_TRACE value (unknown names are left out).
std::uint8_t parse_trace_kinds(const char* setting);
// Starts the trace from KESTREL_TRACE and KESTREL_TRACE_FILE; a trace
// already running is closed first. The process starts it before main, and
// pc::power_on again.
void start_device_trace();
// Closes the trace file; every kind off.
void stop_device_trace();

// One line of the trace (printf's format; the line end is added).
[[gnu::cold, gnu::format(printf, 1, 2)]] void trace_printf(const char* format, ...);
// The count and the first bytes of a block in hex, as " 5: 41 42 43 0D 0A"
// (at most 16 bytes, then "..."), into out (at least 72 characters).
void trace_hex(char* out, std::size_t size, const void* bytes, std::size_t count);

}  // namespace host
