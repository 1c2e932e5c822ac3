// The software interrupts of the virtual PC and the services that answer the
// multitasker and wait calls among them.
#include "platform/bios/bios_interrupts.h"

#include <algorithm>

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_timer.h"
#include "platform/host/clock.h"
#include "platform/host/device_trace.h"

namespace bios {

namespace {

// The longest single wait the wait service makes; a longer interval is
// simply asked for again by its caller.
constexpr std::uint32_t max_wait_ms = 60000;

}  // namespace

void release_time_slice(int ms) {
    cpu::detail::set_at_idle(true);
    // What the devices hand the door in the safe point before the wait (a
    // key the serial driver takes at its interrupt, one the terminal puts in
    // the keyboard buffer) ends the wait before it begins: the descriptor it
    // came from has nothing new, and the wait would sleep with the key in
    // hand until something else came.
    const unsigned handlers = cpu::handlers_run();
    const std::size_t keys = keys_waiting();
    cpu::safe_point();
    if (cpu::handlers_run() == handlers && keys_waiting() <= keys) host::current_clock().idle(ms);
    cpu::safe_point();
    cpu::detail::set_at_idle(false);
}

void system_service(cpu::registers& r) {
    if (r.ax == 0x1022) {
        r.bx = multitasker_version;
    } else if (r.ax == 0x1000) {
        release_time_slice(ms_to_next_tick());
    } else if ((r.ax >> 8) == 0x86) {
        // The AT BIOS wait. Here it ends early, as a halted processor wakes
        // for an interrupt, when a device has something.
        const std::uint32_t us = std::uint32_t(r.cx) << 16 | r.dx;
        const std::uint32_t ms = std::min(max_wait_ms, (us + 999) / 1000);
        release_time_slice(int(ms));
        r.flags &= std::uint16_t(~1u);
    }
}

}  // namespace bios

namespace cpu {

namespace {
void trace_intr(std::uint8_t n, const registers& before, const registers& after) {
    host::trace_printf(
        "int INT %02X AX=%04X BX=%04X CX=%04X DX=%04X -> AX=%04X BX=%04X CX=%04X "
        "DX=%04X CF=%d",
        n, before.ax, before.bx, before.cx, before.dx, after.ax, after.bx, after.cx, after.dx,
        int(after.carry()));
}
}  // namespace

void intr(std::uint8_t n, registers& r) {
    const registers before = r;
    switch (n) {
        case 0x15:
            bios::system_service(r);
            break;
        case 0x1A:
            bios::timer_service(r);
            break;
        case 0x21:
            // Not that multitasker: AL = 0.
            if (r.ax == 0xE400) r.ax &= 0xFF00;
            break;
        case 0xFE:
            if (r.ax == 0x0001) bios::release_time_slice(bios::ms_to_next_tick());
            break;
        default:
            break;
    }
    if (host::tracing(host::trace_int)) [[unlikely]]
        trace_intr(n, before, r);
}

}  // namespace cpu
