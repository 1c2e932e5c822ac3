#include "platform/hw/port_bus.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"

namespace hw {

namespace detail {
constinit port_bus_state bus;
}  // namespace detail

namespace {

std::uint8_t read_through_device(port_device& d, std::uint16_t offset) {
    return d.port_read(offset);
}
void write_through_device(port_device& d, std::uint16_t offset, std::uint8_t value) {
    d.port_write(offset, value);
}

using detail::bus;
using detail::direct_ports;
using detail::port_range;

// The table changes only where a range comes or goes, so that a program
// touches only the table's pages that hold its devices.
void clear_table_of(const port_device* d) {
    detail::forget_block();
    for (detail::direct_port& p : bus.direct)
        if (p.device != nullptr && (d == nullptr || p.device == d)) p = {};
}

// A port in two ranges of one device answers from the first of them, as the
// search does (ranges of different devices never overlap): a port the
// device holds already keeps its entry.
void enter_range(const port_range& r) {
    detail::forget_block();
    const std::uint32_t end =
        std::min<std::uint32_t>(std::uint32_t(r.first) + r.count, direct_ports);
    for (std::uint32_t p = r.first; p < end; ++p) {
        if (bus.direct[p].device == r.device) continue;
        const auto offset = std::uint16_t(p - r.first);
        bus.direct[p] = {r.device, r.device->access_at(offset), offset};
    }
}

const port_range* search(std::uint16_t port) {
    for (const port_range& r : *bus.ranges) {
        if (port >= r.first && port - r.first < r.count) return &r;
    }
    return nullptr;
}

// The device at port and the port's offset in its range.
struct found {
    port_device* device;
    std::uint16_t offset;
};

[[gnu::noinline]] found search_found(std::uint16_t port) {
    if (const port_range* r = search(port)) return {r->device, std::uint16_t(port - r->first)};
    return {nullptr, 0};
}

// Every access comes here: the table's look-up is inline.
[[gnu::always_inline]] inline found find(std::uint16_t port) {
    if (port < direct_ports) return {bus.direct[port].device, bus.direct[port].offset};
    return search_found(port);
}

// The devices of the machine come onto the bus when their ports are first
// used, so that a program that never touches them pays nothing.
[[gnu::noinline]] found install_at(std::uint16_t port) {
    if (port == pic_command_port || port == pic_mask_port) {
        install_pic();
    } else if (!attach_standard_com_at(port)) {
        return {nullptr, 0};
    }
    return find(port);
}

inline found find_or_install(std::uint16_t port) {
    const found f = find(port);
    return f.device != nullptr ? f : install_at(port);
}

}  // namespace

port_access port_device::access_at(std::uint16_t) {
    return {read_through_device, write_through_device};
}

void map_ports(std::uint16_t first, std::uint16_t count, port_device& d) {
    if (count == 0) return;
    auto& rs = *bus.ranges;
    const std::uint32_t end = std::uint32_t(first) + count;
    std::vector<port_device*> displaced;
    for (const port_range& r : rs) {
        const std::uint32_t r_end = std::uint32_t(r.first) + r.count;
        if (r.first < end && first < r_end && r.device != &d) displaced.push_back(r.device);
    }
    for (port_device* p : displaced) unmap_ports(*p);
    rs.push_back({first, count, &d});
    enter_range(rs.back());
}

void unmap_ports(port_device& d) {
    auto& rs = *bus.ranges;
    for (auto it = rs.begin(); it != rs.end();) {
        if (it->device == &d) {
            it = rs.erase(it);
        } else {
            ++it;
        }
    }
    clear_table_of(&d);
}

port_device* device_at(std::uint16_t port) {
    return find(port).device;
}

void reset_port_bus() {
    // Not bus = {}: the table changes only where a device sat (see
    // clear_table_of), and that forgets the block as well.
    bus.ranges->clear();
    clear_table_of(nullptr);
}

// After the safe point, which port_in has passed already.
std::uint8_t detail::port_in_searched(std::uint16_t port) {
    const found f = find_or_install(port);
    if (f.device == nullptr) return 0xFF;
    return f.device->port_read(f.offset);
}

// Before the safe point, which port_out passes after.
void detail::port_out_searched(std::uint16_t port, std::uint8_t value) {
    const found f = find_or_install(port);
    if (f.device != nullptr) f.device->port_write(f.offset, value);
}

}  // namespace hw
