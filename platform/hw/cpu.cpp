#include "platform/hw/cpu.h"

#include <array>
#include <vector>

#include "platform/host/device_trace.h"

namespace cpu {

namespace {

std::array<vector, 256> vectors{};
struct pump_entry {
    device_pump pump;
    bool only_at_idle;
};
std::vector<pump_entry> pumps;
interrupt_acknowledge acknowledge = nullptr;

}  // namespace

vector get_vector(std::uint8_t n) {
    return vectors[n];
}

void set_vector(std::uint8_t n, vector v) {
    vectors[n] = v;
}

void connect_interrupt_controller(interrupt_acknowledge a) {
    acknowledge = a;
}

namespace detail {

bool interrupt_flag = true;
bool in_safe_point = false;
bool intr_line = false;
bool around_idle = false;
unsigned stis_unserviced = 0;
unsigned handlers_run = 0;

void take_interrupts() {
    if (acknowledge == nullptr) return;
    // As a safe point: a handler's own port accesses do not service the
    // devices again.
    in_safe_point = true;
    acknowledge();
    in_safe_point = false;
}

void run_safe_point() {
    stis_unserviced = 0;
    in_safe_point = true;
    // By index: a pump may add or remove pumps while it runs.
    for (std::size_t i = 0; i < pumps.size(); ++i) {
        const pump_entry e = pumps[i];
        if (!e.only_at_idle || around_idle) e.pump();
    }
    in_safe_point = false;
}

}  // namespace detail

void detail::set_at_idle(bool on) {
    around_idle = on;
}

void add_device_pump(device_pump p, bool only_at_idle) {
    if (p == nullptr) return;
    for (const pump_entry& e : pumps)
        if (e.pump == p) return;
    pumps.push_back({p, only_at_idle});
}

void remove_device_pump(device_pump p) {
    for (auto it = pumps.begin(); it != pumps.end(); ++it) {
        if (it->pump == p) {
            pumps.erase(it);
            return;
        }
    }
}

void reset() {
    vectors = {};
    detail::interrupt_flag = true;
    detail::intr_line = false;
    detail::stis_unserviced = 0;
    pumps.clear();
    detail::around_idle = false;
    detail::in_safe_point = false;
}

bool hardware_interrupt(std::uint8_t n) {
    if (!detail::interrupt_flag || vectors[n] == nullptr) return false;
    if (host::tracing(host::trace_int)) [[unlikely]]
        host::trace_printf("int vector %02X: the handler runs", n);
    detail::interrupt_flag = false;
    ++detail::handlers_run;
    vectors[n]();
    detail::interrupt_flag = true;
    if (host::tracing(host::trace_int)) [[unlikely]]
        host::trace_printf("int vector %02X: IRET", n);
    return true;
}

}  // namespace cpu
