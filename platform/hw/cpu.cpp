#include "platform/hw/cpu.h"

#include <array>
#include <vector>

namespace cpu {

namespace {

std::array<vector, 256> vectors{};
bool interrupt_flag = true;
std::vector<device_pump> pumps;
bool around_idle = false;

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

void detail::set_at_idle(bool on) {
    around_idle = on;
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

}  // namespace cpu
