// The door's clocks (from the DOS time), the millisecond delay, and the
// multitasker time-slice release that every wait loop of the door calls, so
// that an idle door gives the processor to the other nodes.
#pragma once

#include <cstdint>

// What the clocks have found out about the machine.
struct clocks_state {
    // 3 not yet detected (the start value), 0 the TopView/DESQview interface, 1
    // the interface that answers INT 21h function E4h, 2 none found.
    std::uint8_t multitasker = 3;
};
extern clocks_state clocks;

// The start value (for kit_init): multitasker := 3, detected on first use.
void reset_clocks();

// Since midnight, from the DOS time: seconds, milliseconds (to the
// hundredth), minutes.
std::int32_t seconds_now();
std::int32_t ms_now();
std::int16_t minutes_now();

// Gives up time slices until ms milliseconds have passed, or midnight has;
// at least one slice even for 0 ms.
void delay_ms(std::int32_t ms);
// Releases the rest of the time slice (detecting the multitasker first).
void yield_slice();
// Gives the processor away for up to ms milliseconds (at least 1, at most a
// minute) in one wait, which a key, a byte or a change on the line, or a
// device with work of its own ends sooner. For waits that know when they
// next have something to do; every other wait loop calls yield_slice.
void yield_for(std::int32_t ms);
// The same wait for no time at all: the devices catch up (the line is
// handed what it holds and read again), and the door goes on at once.
void let_devices_catch_up();
// Asks the TopView/DESQview interface, then the INT 21h E4h one.
void detect_multitasker();
