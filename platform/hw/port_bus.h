// The I/O port bus: IN and OUT as the kit issues them. Devices (the 8259, the
// UARTs) claim port ranges; a port that nobody claims reads FFh, as a floating
// ISA bus does, and ignores writes. Every access is a safe point, so pending
// hardware interrupts and the serial pumps run as they would between two
// instructions on the real machine.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/device_trace.h"
#include "platform/hw/cpu.h"
#include "platform/rt/never_destroyed.h"

namespace hw {

class port_device;
class uart16550;

// How the bus reaches one port of a device: the routines that read and
// write it, with the port's offset in the device's range.
using port_reader = std::uint8_t (*)(port_device& d, std::uint16_t offset);
using port_writer = void (*)(port_device& d, std::uint16_t offset, std::uint8_t value);
struct port_access {
    port_reader read;
    port_writer write;
};

// A device on the bus; offsets count from the first port of its range.
class port_device {
  public:
    virtual ~port_device() = default;
    virtual std::uint8_t port_read(std::uint16_t offset) = 0;
    virtual void port_write(std::uint16_t offset, std::uint8_t value) = 0;
    // The routines for the port at offset, asked when the device comes onto
    // the bus: port_read and port_write unless the device has routines of
    // its own for a busy register (the answers must be the same).
    virtual port_access access_at(std::uint16_t offset);
};

// Claims count ports from first for d; ranges of other devices that overlap
// are given up first (a card moved to the same address replaces the old one).
void map_ports(std::uint16_t first, std::uint16_t count, port_device& d);
// Gives up every range of d.
void unmap_ports(port_device& d);
// The device answering port, nullptr when none (does not create one).
port_device* device_at(std::uint16_t port);
// Power-on state: no device on the bus (each comes on at its first use).
void reset_port_bus();

namespace detail {
// The ISA I/O space (0 to 3FFh, where every device of the machine sits)
// answers from a table: for each port the device of its range (nullptr:
// none yet), the port's offset in it and its routines.
constexpr std::uint32_t direct_ports = 0x400;
struct direct_port {
    port_device* device;
    port_access access;
    std::uint16_t offset;
};
struct port_range {
    std::uint16_t first;
    std::uint16_t count;
    port_device* device;
};
constexpr std::uint32_t no_block = 0x10000;
// The bus's state: which device answers which port. Read inline at every
// port access.
struct port_bus_state {
    // The table, entered where a range comes and cleared where one goes.
    direct_port direct[direct_ports] = {};
    // Every range (a handful), searched only for ports beyond the table.
    // Never destroyed, as the devices on the bus are not: they may still be
    // reached while the process ends.
    rt::never_destroyed<std::vector<port_range>> ranges;
    // The UART whose register block its own inline path (uart_block.h) last
    // found whole in the table, and the block's first port (none while
    // block_base is above FFFFh). Every change of the table forgets it.
    uart16550* block_uart = nullptr;
    std::uint32_t block_base = no_block;
};
extern port_bus_state bus;
// Ports beyond the table, and devices still to come onto the bus.
std::uint8_t port_in_searched(std::uint16_t port);
void port_out_searched(std::uint16_t port, std::uint8_t value);
}  // namespace detail

namespace detail {
// The table's answer for port, or the search's: IN and OUT without their
// safe points.
inline std::uint8_t read_port(std::uint16_t port) {
    if (port < direct_ports) {
        const direct_port& p = bus.direct[port];
        if (p.device != nullptr) return p.access.read(*p.device, p.offset);
    }
    return port_in_searched(port);
}
inline void write_port(std::uint16_t port, std::uint8_t value) {
    const direct_port* p = port < direct_ports ? &bus.direct[port] : nullptr;
    if (p != nullptr && p->device != nullptr) {
        p->access.write(*p->device, p->offset, value);
    } else {
        port_out_searched(port, value);
    }
}

inline void forget_block() {
    bus.block_uart = nullptr;
    bus.block_base = no_block;
}
}  // namespace detail

namespace detail {
// The port trace's line for an access, the register named by its device
// (port_trace.cpp).
[[gnu::cold]] void trace_port_access(std::uint16_t port, std::uint8_t value, bool write);
}  // namespace detail

// IN AL,DX: the safe point comes first, so the value read is current.
inline std::uint8_t port_in(std::uint16_t port) {
    cpu::safe_point();
    const std::uint8_t v = detail::read_port(port);
    if (host::tracing(host::trace_port)) [[unlikely]]
        detail::trace_port_access(port, v, false);
    return v;
}
// OUT DX,AL: the safe point comes after, so an interrupt that the write
// makes pending is taken at once when interrupts are enabled.
inline void port_out(std::uint16_t port, std::uint8_t value) {
    detail::write_port(port, value);
    if (host::tracing(host::trace_port)) [[unlikely]]
        detail::trace_port_access(port, value, true);
    cpu::safe_point();
}

}  // namespace hw
