#include "platform/hw/cpu.h"

#include "platform/host/device_trace.h"

namespace cpu {

namespace detail {
constinit cpu_state processor;
}  // namespace detail

using detail::processor;

vector get_vector(std::uint8_t n) {
    return processor.vectors[n];
}

void set_vector(std::uint8_t n, vector v) {
    processor.vectors[n] = v;
}

void connect_interrupt_controller(interrupt_acknowledge a) {
    processor.acknowledge = a;
}

namespace detail {

void take_interrupts() {
    if (processor.acknowledge == nullptr) return;
    // As a safe point: a handler's own port accesses do not service the
    // devices again.
    processor.in_safe_point = true;
    processor.acknowledge();
    processor.in_safe_point = false;
}

void run_safe_point() {
    processor.stis_unserviced = 0;
    processor.in_safe_point = true;
    // By index: a pump may add or remove pumps while it runs.
    for (std::size_t i = 0; i < processor.pumps.size(); ++i) {
        const pump_entry e = processor.pumps[i];
        if (!e.only_at_idle || processor.around_idle) e.pump();
    }
    processor.in_safe_point = false;
}

}  // namespace detail

void detail::set_at_idle(bool on) {
    processor.around_idle = on;
}

void add_device_pump(device_pump p, bool only_at_idle) {
    if (p == nullptr) return;
    for (const detail::pump_entry& e : processor.pumps)
        if (e.pump == p) return;
    processor.pumps.push_back({p, only_at_idle});
}

void remove_device_pump(device_pump p) {
    auto& pumps = processor.pumps;
    for (auto it = pumps.begin(); it != pumps.end(); ++it) {
        if (it->pump == p) {
            pumps.erase(it);
            return;
        }
    }
}

void reset() {
    // The interrupt controller is wired to the processor once, when it is
    // made, and stays so (as on the board).
    const interrupt_acknowledge wired = processor.acknowledge;
    processor = {};
    processor.acknowledge = wired;
}

bool hardware_interrupt(std::uint8_t n) {
    if (!processor.interrupt_flag || processor.vectors[n] == nullptr) return false;
    if (host::tracing(host::trace_int)) [[unlikely]]
        host::trace_printf("int vector %02X: the handler runs", n);
    processor.interrupt_flag = false;
    ++processor.handlers_run;
    processor.vectors[n]();
    processor.interrupt_flag = true;
    if (host::tracing(host::trace_int)) [[unlikely]]
        host::trace_printf("int vector %02X: IRET", n);
    return true;
}

}  // namespace cpu
