// The port trace's names: a UART's registers as the chip calls them (the
// divisor latch while DLAB is set, the read and the write register of one
// offset apart), the 8259's ports, any other port by number.

#include <cstdio>

#include "platform/host/device_trace.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/pic_registers.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/uart16550.h"
#include "platform/hw/uart_registers.h"

namespace hw::detail {

namespace {

const char* uart_register_name(const uart16550& u, std::uint16_t offset, bool write) {
    if (u.divisor_latched() && offset == uart_reg::dll) return "DLL";
    if (u.divisor_latched() && offset == uart_reg::dlm) return "DLM";
    static constexpr const char* reads[8] = {"RBR", "IER", "IIR", "LCR",
                                             "MCR", "LSR", "MSR", "SCR"};
    static constexpr const char* writes[8] = {"THR", "IER", "FCR", "LCR",
                                              "MCR", "LSR", "MSR", "SCR"};
    return (write ? writes : reads)[offset & 7];
}

}  // namespace

void trace_port_access(std::uint16_t port, std::uint8_t value, bool write) {
    const char* arrow = write ? "<-" : "->";
    std::uint16_t offset = 0;
    if (const int n = com_at_port(port, offset)) {
        host::trace_printf("port COM%d %s %s %02X", n,
                           uart_register_name(*com_uart(n), offset, write), arrow, value);
        return;
    }
    if (port == pic_command_port) {
        host::trace_printf("port PIC1 %s %s %02X", write ? "OCW" : "IRR/ISR", arrow, value);
    } else if (port == pic_mask_port) {
        host::trace_printf("port PIC1 IMR %s %02X", arrow, value);
    } else {
        host::trace_printf("port %04X %s %02X", port, arrow, value);
    }
}

}  // namespace hw::detail
