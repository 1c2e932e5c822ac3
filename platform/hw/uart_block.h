// IN and OUT on a register of a UART's block, as the serial driver issues
// them (the block's first port and the register's offset): the same as
// port_in(base + reg) and port_out(base + reg, value), safe points included,
// with the UART that answers the whole block reached without the bus's
// table and its busy registers inline. The driver's handler reads IIR, LSR
// and MSR and writes THR for every byte it sends. The driver names the
// UART's registers and the 8259's ports by the chips' own maps, included
// here.
#pragma once

#include <cstdint>

#include "platform/hw/pic_registers.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/uart16550.h"
#include "platform/hw/uart_registers.h"

namespace hw {

namespace detail {
// The UART whose block starts at base, now kept as the bus's block (nullptr
// when no UART answers all eight ports there, and while the port trace is
// on: every access then takes the bus's way and is traced there, and the
// block's own path needs no test of its own).
uart16550* find_uart_block(std::uint16_t base);
std::uint8_t block_in_elsewhere(std::uint16_t base, std::uint16_t reg);
void block_out_elsewhere(std::uint16_t base, std::uint16_t reg, std::uint8_t value);
}  // namespace detail

[[gnu::always_inline]] inline std::uint8_t block_in(std::uint16_t base, std::uint16_t reg) {
    cpu::safe_point();
    if (base == detail::bus.block_base && reg < 8)
        return detail::bus.block_uart->read_register(reg);
    return detail::block_in_elsewhere(base, reg);
}

[[gnu::always_inline]] inline void block_out(std::uint16_t base, std::uint16_t reg,
                                             std::uint8_t value) {
    if (base == detail::bus.block_base && reg < 8) {
        detail::bus.block_uart->write_register(reg, value);
    } else {
        detail::block_out_elsewhere(base, reg, value);
    }
    cpu::safe_point();
}

}  // namespace hw
