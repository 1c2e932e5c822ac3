// The processor as the kit sees it: the interrupt vector table, the interrupt
// flag, the registers of a software interrupt, and the safe points at which
// the devices are serviced and hardware interrupts (the UART's IRQ) are
// delivered: on port accesses and on idle. Enabling interrupts takes what the
// interrupt controller already holds, as STI does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cpu {

// An interrupt service routine. Vectors that point at nothing are nullptr.
using vector = void (*)();

vector get_vector(std::uint8_t n);
void set_vector(std::uint8_t n, vector v);

// Devices register the routine that services their interrupt line at safe
// points (the serial line's pump). Adding a pump twice keeps one entry. A
// pump that has work only around an idle wait runs only at those safe points.
using device_pump = void (*)();
void add_device_pump(device_pump p, bool only_at_idle = false);
void remove_device_pump(device_pump p);

// The interrupt controller's request line (INTR), which it holds high while
// an unmasked request waits, and the routine through which it hands the
// processor its requests (the interrupt acknowledge cycles).
using interrupt_acknowledge = void (*)();
void connect_interrupt_controller(interrupt_acknowledge a);

namespace detail {
struct pump_entry {
    device_pump pump;
    bool only_at_idle;
};
// The processor's state: the interrupt flag and the request line, the
// safe points' own bookkeeping, the vector table, the device pumps and the
// interrupt controller wired to it. The flags are read inline at every port
// access and every STI.
struct cpu_state {
    bool interrupt_flag = true;
    bool in_safe_point = false;
    bool intr_line = false;
    bool around_idle = false;
    unsigned stis_unserviced = 0;
    unsigned handlers_run = 0;
    std::array<vector, 256> vectors{};
    std::vector<pump_entry> pumps;
    interrupt_acknowledge acknowledge = nullptr;
};
extern cpu_state processor;
constexpr unsigned stis_per_service = 16;
void run_safe_point();
void take_interrupts();
// For the idle services: the safe points around an idle wait begin and end.
void set_at_idle(bool on);
}  // namespace detail

// A safe point: lets pending hardware interrupts run when they are enabled.
// Runs the device pumps in the order they were added. A safe point reached
// while the pumps run (from inside an interrupt handler) does nothing, as a
// real device does not re-enter its own interrupt.
inline void safe_point() {
    if (!detail::processor.in_safe_point) detail::run_safe_point();
}

inline void set_intr_line(bool high) {
    detail::processor.intr_line = high;
}

// CLI / STI. Enabling interrupts takes the requests that the interrupt
// controller holds, as STI does. The devices themselves are serviced at
// every 16th, and at every safe point (a port access, an idle wait): the kit
// enables interrupts after every byte it puts in or takes from a ring, and
// servicing the devices each time would cost more than the byte, while a
// loop that only moves bytes between rings still lets the line move.
inline void disable_interrupts() {
    detail::processor.interrupt_flag = false;
}
inline void enable_interrupts() {
    detail::processor.interrupt_flag = true;
    if (detail::processor.in_safe_point) return;
    if (++detail::processor.stis_unserviced >= detail::stis_per_service) detail::run_safe_point();
    if (detail::processor.intr_line) detail::take_interrupts();
}
inline bool interrupts_enabled() {
    return detail::processor.interrupt_flag;
}

// True while the safe points just before and just after an idle wait run:
// they service every device whole, and a device hands over what it holds
// back for a block (the far end should not wait with the door).
inline bool at_idle() {
    return detail::processor.around_idle;
}

// For a device pump: delivers hardware interrupt vector n as the processor
// would, with interrupts disabled while the handler runs and the flag
// restored afterwards (IRET). Does nothing when interrupts are disabled or
// the vector is empty; returns whether the handler ran.
bool hardware_interrupt(std::uint8_t n);
// How many hardware interrupt handlers have run (it wraps): an idle wait
// whose first safe point ran one does not sleep, as a processor that is
// interrupted just before it halts goes on at once.
inline unsigned handlers_run() {
    return detail::processor.handlers_run;
}

// Power-on state: every vector empty, interrupts enabled, no device pumps,
// the interrupt controller still wired. The devices take their pumps off
// first (their own resets).
void reset();

struct registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0;
    std::uint16_t flags = 0;
    bool carry() const { return flags & 1; }
};

// INT n: the software interrupt, answered by the BIOS and multitasker
// services in bios/bios_interrupts.h (the processor itself knows none of
// them):
//   15h AX=1022h  multitasker version query (BX = version, non-zero: present)
//   15h AX=1000h  release the time slice (waits at most one timer tick)
//   15h AH=86h    wait CX:DX microseconds (at most a minute); ends early
//                 when a line or the keyboard has something for the door
//   1Ah AH=00h    timer tick count (CX:DX ticks since midnight, AL = midnight flag)
//   21h AX=E400h  the other multitasker's presence query (AL 1 or 2 when present)
//   FEh AX=0001h  that multitasker's time-slice release
// Anything else leaves the registers as they were.
void intr(std::uint8_t n, registers& r);

}  // namespace cpu
