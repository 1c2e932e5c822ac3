// The BIOS timer tick: 18.2 ticks a second (1,573,040 a day) counted from
// midnight and wrapping there, read from the platform clock.
#pragma once

#include <cstdint>

namespace bios {

constexpr std::uint32_t ticks_per_day = 0x1800B0;

// INT 1Ah function 0: ticks since midnight. midnight_passed reports (and
// clears) whether midnight passed since the last read, as the BIOS flag does.
// A read that returns the same tick as the read before it lets the host idle
// for a moment, so that a loop polling the tick uses no processor.
std::uint32_t tick_count(bool* midnight_passed = nullptr);

}  // namespace bios
