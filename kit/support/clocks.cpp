#include "kit/support/clocks.h"

#include <algorithm>

#include "platform/dos/dos_system.h"
#include "platform/hw/cpu.h"

constinit clocks_state clocks;

namespace {

constexpr std::int64_t ms_per_day = 86400000;

}  // namespace

void reset_clocks() {
    clocks = {};
}

std::int32_t seconds_now() {
    dos::time t = dos::get_time();
    return std::int32_t{t.hour} * 3600 + std::int32_t{t.minute} * 60 + t.second;
}

std::int32_t ms_now() {
    dos::time t = dos::get_time();
    return std::int32_t{t.hour} * 3600000 + std::int32_t{t.minute} * 60000 +
           std::int32_t{t.second} * 1000 + std::int32_t{t.hundredths} * 10;
}

std::int16_t minutes_now() {
    dos::time t = dos::get_time();
    return static_cast<std::int16_t>(t.hour * 60 + t.minute);
}

void delay_ms(std::int32_t ms) {
    const std::int64_t start = ms_now();
    // Wide, so that a long delay late in the day cannot wrap the end time.
    const std::int64_t end = start + ms;
    for (;;) {
        // One wait for the whole rest of the delay, or up to midnight, which
        // ends it: a key or the line may end it sooner, and then the rest is
        // waited for again.
        // The clock counts hundredths: the wait goes to the hundredth after
        // the end, so that it is one wait and not a second one for what the
        // hundredths cut off.
        const std::int64_t before = ms_now();
        const std::int64_t rest = std::min(end - before + 10, ms_per_day - before);
        yield_for(static_cast<std::int32_t>(std::clamp<std::int64_t>(rest, 1, 60000)));
        const std::int64_t now = ms_now();
        // Below the start means midnight has passed: stop rather than wait a day.
        if (now > end || now < start) return;
    }
}

namespace {
// INT 15h AH=86h, the AT BIOS wait of us microseconds.
void bios_wait(std::uint32_t us) {
    cpu::registers r;
    r.ax = 0x8600;
    r.cx = static_cast<std::uint16_t>(us >> 16);
    r.dx = static_cast<std::uint16_t>(us & 0xFFFF);
    cpu::intr(0x15, r);
}
}  // namespace

void yield_for(std::int32_t ms) {
    if (ms < 1) ms = 1;
    bios_wait(static_cast<std::uint32_t>(ms) * 1000u);
}

void let_devices_catch_up() {
    bios_wait(0);
}

void detect_multitasker() {
    cpu::registers r;
    r.ax = 0x1022;
    r.bx = 0;
    cpu::intr(0x15, r);
    if (r.bx != 0) {
        clocks.multitasker = 0;
        return;
    }
    r = cpu::registers{};
    r.ax = 0xE400;
    cpu::intr(0x21, r);
    const auto al = static_cast<std::uint8_t>(r.ax & 0xFF);
    clocks.multitasker = (al == 1 || al == 2) ? 1 : 2;
}

void yield_slice() {
    if (clocks.multitasker == 3) detect_multitasker();
    cpu::registers r;
    switch (clocks.multitasker) {
        case 0:
            r.ax = 0x1000;
            cpu::intr(0x15, r);
            break;
        case 1:
            r.ax = 0x0001;
            cpu::intr(0xFE, r);
            break;
        default:
            break;
    }
}
