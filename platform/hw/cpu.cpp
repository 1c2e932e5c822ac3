#include "platform/hw/cpu.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/bios/bios_timer.h"
#include "platform/host/clock.h"

namespace cpu {

namespace {

std::array<vector, 256> vectors{};
bool interrupt_flag = true;
std::vector<device_pump> pumps;
bool around_idle = false;

// What the multitasker query answers: present, version 2.x.
constexpr std::uint16_t multitasker_version = 0x0A01;

// The time-slice release: service the devices, sleep for ms (or until a
// line or the keyboard has something, or a device asked to run sooner),
// service them again.
void release_time_slice(int ms) {
    around_idle = true;
    safe_point();
    host::current_clock().idle(ms);
    safe_point();
    around_idle = false;
}

// The longest single wait the wait service makes; a longer interval is
// simply asked for again by its caller.
constexpr std::uint32_t max_wait_ms = 60000;

}  // namespace

vector get_vector(std::uint8_t n) {
    return vectors[n];
}

void set_vector(std::uint8_t n, vector v) {
    vectors[n] = v;
}

void disable_interrupts() {
    interrupt_flag = false;
}

void enable_interrupts() {
    interrupt_flag = true;
    safe_point();
}

bool interrupts_enabled() {
    return interrupt_flag;
}

namespace detail {

bool in_safe_point = false;

void run_safe_point() {
    in_safe_point = true;
    // By index: a pump may add or remove pumps while it runs.
    for (std::size_t i = 0; i < pumps.size(); ++i) pumps[i]();
    in_safe_point = false;
}

}  // namespace detail

bool at_idle() {
    return around_idle;
}

void add_device_pump(device_pump p) {
    if (p == nullptr) return;
    for (device_pump q : pumps)
        if (q == p) return;
    pumps.push_back(p);
}

void remove_device_pump(device_pump p) {
    for (auto it = pumps.begin(); it != pumps.end(); ++it) {
        if (*it == p) {
            pumps.erase(it);
            return;
        }
    }
}

void reset() {
    vectors = {};
    interrupt_flag = true;
    pumps.clear();
    around_idle = false;
    detail::in_safe_point = false;
}

bool hardware_interrupt(std::uint8_t n) {
    if (!interrupt_flag || vectors[n] == nullptr) return false;
    interrupt_flag = false;
    vectors[n]();
    interrupt_flag = true;
    return true;
}

void intr(std::uint8_t n, registers& r) {
    switch (n) {
        case 0x15:
            if (r.ax == 0x1022) {
                r.bx = multitasker_version;
            } else if (r.ax == 0x1000) {
                release_time_slice(bios::ms_to_next_tick());
            } else if ((r.ax >> 8) == 0x86) {
                // The AT BIOS wait. Here it ends early, as a halted processor
                // wakes for an interrupt, when a device has something.
                const std::uint32_t us = std::uint32_t(r.cx) << 16 | r.dx;
                const std::uint32_t ms = std::min(max_wait_ms, (us + 999) / 1000);
                release_time_slice(int(ms));
                r.flags &= std::uint16_t(~1u);
            }
            break;
        case 0x1A:
            if ((r.ax >> 8) == 0x00) {
                bool midnight = false;
                const std::uint32_t ticks = bios::tick_count(&midnight);
                r.cx = std::uint16_t(ticks >> 16);
                r.dx = std::uint16_t(ticks & 0xFFFF);
                r.ax = midnight ? 1 : 0;
            }
            break;
        case 0x21:
            // Not that multitasker: AL = 0.
            if (r.ax == 0xE400) r.ax &= 0xFF00;
            break;
        case 0xFE:
            if (r.ax == 0x0001) release_time_slice(bios::ms_to_next_tick());
            break;
        default:
            break;
    }
}

}  // namespace cpu
