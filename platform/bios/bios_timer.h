// The BIOS timer tick: 18.2 ticks a second (1,573,040 a day) counted from
// midnight and wrapping there, read from the platform clock.
#pragma once

#include <cstdint>

#include "platform/hw/cpu.h"

namespace bios {

constexpr std::uint32_t ticks_per_day = 0x1800B0;

// INT 1Ah function 0: ticks since midnight. midnight_passed reports (and
// clears) whether midnight passed since the last read, as the BIOS flag does.
// A read that returns the same tick as the read before it lets the host idle
// for a moment, so that a loop polling the tick uses no processor.
std::uint32_t tick_count(bool* midnight_passed = nullptr);

// The tick that a time of day (milliseconds since midnight) falls in.
constexpr std::uint32_t tick_of_ms(std::uint32_t ms_since_midnight) {
    return std::uint32_t(std::uint64_t(ms_since_midnight) * ticks_per_day / 86400000u);
}
// Milliseconds from now until the next tick begins: 1 to 55. Reads the clock
// only (no idle, the midnight flag untouched).
int ms_to_next_tick();

// INT 1Ah as a register call: function 00h gives CX:DX = the tick count and
// AL = the midnight flag. Anything else leaves the registers as they were.
void timer_service(cpu::registers& r);

// Power-on state: no read yet, the midnight flag clear.
void reset_timer();

}  // namespace bios
