#include "platform/hw/port_bus.h"

#include <vector>

#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"

namespace hw {

namespace {

struct port_range {
    std::uint16_t first;
    std::uint16_t count;
    port_device* device;
};

// A handful of ranges: a list is quicker than a table of 65536 entries.
std::vector<port_range>& ranges() {
    static auto* r = new std::vector<port_range>;
    return *r;
}

// The range that answered last: a driver talks to one device at a time.
// Cleared whenever the list changes.
port_range* last_found = nullptr;

port_range* search(std::uint16_t port) {
    for (port_range& r : ranges()) {
        if (port >= r.first && port - r.first < r.count) {
            last_found = &r;
            return &r;
        }
    }
    return nullptr;
}

inline port_range* find(std::uint16_t port) {
    if (last_found != nullptr && port >= last_found->first &&
        port - last_found->first < last_found->count)
        return last_found;
    return search(port);
}

// The devices of the machine come onto the bus when their ports are first
// used, so that a program that never touches them pays nothing.
port_range* find_or_install(std::uint16_t port) {
    if (port_range* r = find(port)) return r;
    if (port == pic_command_port || port == pic_mask_port) {
        install_pic();
    } else if (!attach_standard_com_at(port)) {
        return nullptr;
    }
    return find(port);
}

}  // namespace

void map_ports(std::uint16_t first, std::uint16_t count, port_device& d) {
    if (count == 0) return;
    auto& rs = ranges();
    const std::uint32_t end = std::uint32_t(first) + count;
    std::vector<port_device*> displaced;
    for (const port_range& r : rs) {
        const std::uint32_t r_end = std::uint32_t(r.first) + r.count;
        if (r.first < end && first < r_end && r.device != &d) displaced.push_back(r.device);
    }
    for (port_device* p : displaced) unmap_ports(*p);
    last_found = nullptr;
    rs.push_back({first, count, &d});
}

void unmap_ports(port_device& d) {
    last_found = nullptr;
    auto& rs = ranges();
    for (auto it = rs.begin(); it != rs.end();) {
        if (it->device == &d) {
            it = rs.erase(it);
        } else {
            ++it;
        }
    }
}

port_device* device_at(std::uint16_t port) {
    port_range* r = find(port);
    return r ? r->device : nullptr;
}

void reset_port_bus() {
    ranges().clear();
    last_found = nullptr;
}

std::uint8_t port_in(std::uint16_t port) {
    cpu::safe_point();
    port_range* r = find_or_install(port);
    if (r == nullptr) return 0xFF;
    return r->device->port_read(std::uint16_t(port - r->first));
}

void port_out(std::uint16_t port, std::uint8_t value) {
    if (port_range* r = find_or_install(port))
        r->device->port_write(std::uint16_t(port - r->first), value);
    cpu::safe_point();
}

}  // namespace hw
