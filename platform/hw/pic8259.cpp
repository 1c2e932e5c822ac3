#include "platform/hw/pic8259.h"

#include <bit>

#include "platform/hw/cpu.h"

namespace hw {

std::uint8_t pic8259::port_read(std::uint16_t offset) {
    if (offset == 1) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void pic8259::port_write(std::uint16_t offset, std::uint8_t value) {
    if (offset == 1) {
        // After ICW1 the next writes here are the rest of the initialisation.
        switch (init_step_) {
            case 2:
                vector_base_ = value & 0xF8;
                init_step_ = need_icw3_ ? 3 : need_icw4_ ? 4 : 0;
                return;
            case 3:
                init_step_ = need_icw4_ ? 4 : 0;
                return;
            case 4:
                init_step_ = 0;
                return;
            default:
                imr_ = value;
                tell_processor();
                return;
        }
    }
    if (value & 0x10) {
        // ICW1: the controller starts over.
        imr_ = 0;
        isr_ = 0;
        irr_ = 0;
        read_isr_ = false;
        need_icw3_ = (value & 0x02) == 0;
        need_icw4_ = (value & 0x01) != 0;
        init_step_ = 2;
        tell_processor();
        return;
    }
    if (value & 0x08) {
        // OCW3: which register a read of 20h returns.
        if (value & 0x02) read_isr_ = (value & 0x01) != 0;
        return;
    }
    // OCW2.
    const std::uint8_t command = value & 0xE0;
    if (command == pic_non_specific_eoi) {
        for (int n = 0; n < 8; ++n) {
            if (isr_ & (1u << n)) {
                isr_ &= std::uint8_t(~(1u << n));
                break;
            }
        }
    } else if (command == pic_specific_eoi) {
        isr_ &= std::uint8_t(~(1u << (value & 7)));
    }
}

void pic8259::trace_line(int irq, std::uint32_t source_bit, bool high) const {
    const std::uint32_t was = sources_[irq];
    const std::uint32_t now = high ? was | source_bit : was & ~source_bit;
    if ((was != 0) != (now != 0))
        host::trace_printf("irq IRQ %d line %s", irq, high ? "up" : "down");
}

bool pic8259::deliver() {
    bool ran = false;
    // Each request is taken once, so eight rounds are the most there can be.
    for (int round = 0; round < 8; ++round) {
        if (!cpu::interrupts_enabled()) break;
        const std::uint8_t ready = irr_ & std::uint8_t(~imr_);
        // The highest priority (lowest number) that is requested or in
        // service: a request in service holds back itself and the lower ones.
        const unsigned either = unsigned(ready) | isr_;
        if (either == 0) break;
        const int n = std::countr_zero(either);
        if (isr_ & (1u << n)) break;
        irr_ &= std::uint8_t(~(1u << n));
        tell_processor();
        if (sources_[n] == 0) {
            // The line fell again before the processor took the request (a
            // UART whose cause was served meanwhile): the chip answers the
            // acknowledge with IRQ 7's vector and puts nothing in service,
            // and the BIOS's handler there returns at once. A handler of
            // IRQ 7 of its own (a printer's, or a serial port's set there)
            // is called as for a request.
            if (host::tracing(host::trace_irq)) [[unlikely]]
                host::trace_printf("irq IRQ %d fell before it was taken: spurious IRQ 7", n);
            if (cpu::hardware_interrupt(std::uint8_t(vector_base_ + 7))) ran = true;
            continue;
        }
        const std::uint8_t vec = std::uint8_t(vector_base_ + n);
        if (host::tracing(host::trace_irq)) [[unlikely]]
            host::trace_printf("irq IRQ %d delivered: vector %02X%s", n, vec,
                               cpu::get_vector(vec) == nullptr ? ", no handler" : "");
        // No handler: the BIOS's default handler would acknowledge and return.
        if (cpu::get_vector(vec) == nullptr) continue;
        isr_ |= std::uint8_t(1u << n);
        if (cpu::hardware_interrupt(vec)) {
            ran = true;
        } else {
            isr_ &= std::uint8_t(~(1u << n));
        }
    }
    return ran;
}

void pic8259::reset() {
    *this = pic8259{};
    tell_processor();
}

namespace detail {

pic8259* the_pic = nullptr;

pic8259* make_pic() {
    // Never destroyed: a UART may still drop its line during exit.
    if (the_pic == nullptr) {
        the_pic = new pic8259;
        // Wired to the processor for good, as on the board.
        cpu::connect_interrupt_controller([] { the_pic->deliver(); });
    }
    return the_pic;
}

}  // namespace detail

void install_pic() {
    if (device_at(pic_command_port) != &pic()) map_ports(pic_command_port, 2, pic());
}

}  // namespace hw
