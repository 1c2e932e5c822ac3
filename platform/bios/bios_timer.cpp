#include "platform/bios/bios_timer.h"

#include "platform/bios/bios_interrupts.h"
#include "platform/host/clock.h"

namespace bios {

namespace {

constexpr std::uint32_t ms_per_day = 86400000;

std::uint32_t ms_since_midnight(const host::local_time& t) {
    return std::uint32_t(t.hour) * 3600000u + std::uint32_t(t.minute) * 60000u +
           std::uint32_t(t.second) * 1000u + std::uint32_t(t.millisecond);
}

struct last_read {
    bool valid = false;
    int year = 0, month = 0, day = 0;
    std::uint32_t tick = 0;
};
// The timer's state: what its reads have seen.
struct timer_state {
    // What the last read saw, for the midnight flag and the idle on a
    // repeated tick.
    last_read last;
    // Set when a read finds a new date; cleared by the read that reports it.
    bool midnight_flag = false;
};
constinit timer_state timer;

std::uint32_t tick_of(const host::local_time& t) {
    std::uint32_t ms = ms_since_midnight(t);
    if (ms >= ms_per_day) ms = ms_per_day - 1;
    return tick_of_ms(ms);
}

}  // namespace

std::uint32_t tick_count(bool* midnight_passed) {
    host::local_time t = host::current_clock().now();
    std::uint32_t tick = tick_of(t);
    // A caller that polls the tick faster than it moves is waiting, as a
    // processor that halts until the timer's interrupt: the host sleeps
    // until the next tick (a manual clock moves on to it), the devices are
    // serviced around the wait as interrupts would have been meanwhile, and
    // the count is the one at the end of the wait. Without the servicing,
    // input that nobody takes would end every such wait at once and the
    // poll would spin.
    if (timer.last.valid && tick == timer.last.tick && t.year == timer.last.year &&
        t.month == timer.last.month && t.day == timer.last.day) {
        release_time_slice(ms_to_next_tick());
        t = host::current_clock().now();
        tick = tick_of(t);
    }

    if (timer.last.valid &&
        (t.year != timer.last.year || t.month != timer.last.month || t.day != timer.last.day))
        timer.midnight_flag = true;
    timer.last = {true, t.year, t.month, t.day, tick};

    // The BIOS clears its flag on every read of the count, whether or not the
    // caller looks at it.
    if (midnight_passed != nullptr) *midnight_passed = timer.midnight_flag;
    timer.midnight_flag = false;

    return tick;
}

void timer_service(cpu::registers& r) {
    if ((r.ax >> 8) != 0x00) return;
    bool midnight = false;
    const std::uint32_t ticks = tick_count(&midnight);
    r.cx = std::uint16_t(ticks >> 16);
    r.dx = std::uint16_t(ticks & 0xFFFF);
    r.ax = midnight ? 1 : 0;
}

void reset_timer() {
    timer = {};
}

int ms_to_next_tick() {
    std::uint32_t ms = ms_since_midnight(host::current_clock().now());
    if (ms >= ms_per_day) ms = ms_per_day - 1;
    const std::uint64_t next = std::uint64_t(tick_of_ms(ms)) + 1;
    // First millisecond that belongs to the next tick: ceil(next * day / ticks).
    const std::uint64_t start = (next * ms_per_day + ticks_per_day - 1) / ticks_per_day;
    std::uint64_t left = start - ms;
    if (left < 1) left = 1;
    if (left > 55) left = 55;
    return int(left);
}

}  // namespace bios
