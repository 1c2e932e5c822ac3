// The 8259 interrupt controller of the PC (the first one: IRQ 0 to 7), at
// ports 20h (commands, end of interrupt) and 21h (the mask register). IRQ n
// reaches the processor on vector 8 + n. Requests are edge-triggered as on
// the PC: a line that rises sets its request bit, which stays until the
// processor takes it; a request in service holds back itself and every lower
// one until an end of interrupt. As on the chip, a line must still be high
// when its request is taken: one that fell before is answered as a spurious
// IRQ 7 (vector 8 + 7, nothing put in service).
#pragma once

#include <cstdint>

#include "platform/host/device_trace.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic_registers.h"
#include "platform/hw/port_bus.h"

namespace hw {

constexpr std::uint8_t irq_vector(int irq) {
    return std::uint8_t(8 + irq);
}

class pic8259 : public port_device {
  public:
    std::uint8_t port_read(std::uint16_t offset) override;
    void port_write(std::uint16_t offset, std::uint8_t value) override;

    // A device drives its interrupt line; several devices may share one IRQ
    // (each with its own source number 0..31), the line is high while any of
    // them holds it high.
    void set_line(int irq, int source, bool high) {
        if (irq < 0 || irq > 7 || source < 0 || source > 31) return;
        set_wired_line(irq, std::uint32_t(1) << source, high);
    }
    // The same for a device that checked its IRQ (0..7) and source bit once.
    void set_wired_line(int irq, std::uint32_t source_bit, bool high) {
        if (host::tracing(host::trace_irq)) [[unlikely]]
            trace_line(irq, source_bit, high);
        std::uint32_t& s = sources_[irq];
        if (!high) {
            s &= ~source_bit;
            return;
        }
        // A line that rises sets the request (which a UART's line, rising
        // again for every byte its handler sends, finds set already).
        const auto request = std::uint8_t(1u << irq);
        if (s == 0 && !(irr_ & request)) {
            irr_ |= request;
            tell_processor();
        }
        s |= source_bit;
    }
    // Hands the processor every request that may run now (unmasked, not held
    // back by one in service, interrupts enabled), highest priority first.
    // Returns whether a handler ran.
    bool deliver();
    // Whether deliver() might hand anything over now.
    bool may_deliver() const { return (irr_ & ~imr_) != 0 && cpu::interrupts_enabled(); }

    std::uint8_t imr() const { return imr_; }
    std::uint8_t irr() const { return irr_; }
    std::uint8_t isr() const { return isr_; }
    // Power-on state: nothing requested or in service, the BIOS's mask.
    void reset();

  private:
    // The irq trace's line for a change of an IRQ line (pic8259.cpp).
    [[gnu::cold]] void trace_line(int irq, std::uint32_t source_bit, bool high) const;
    // The request line to the processor: high while an unmasked request
    // waits (one held back by a request in service is taken after its end
    // of interrupt).
    void tell_processor() const { cpu::set_intr_line((irr_ & ~imr_) != 0); }

    std::uint8_t imr_ = pic_start_mask;
    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    std::uint8_t vector_base_ = 0x08;
    bool read_isr_ = false;
    int init_step_ = 0;  // 0: none; 2, 3, 4: the ICW expected next at 21h
    bool need_icw3_ = false, need_icw4_ = false;
    std::uint32_t sources_[8] = {};
};

namespace detail {
pic8259* make_pic();
extern pic8259* the_pic;
}  // namespace detail

// The machine's controller; it is on the bus from the first port access.
inline pic8259& pic() {
    return detail::the_pic != nullptr ? *detail::the_pic : *detail::make_pic();
}
// Puts the controller on the bus (done on demand by the bus itself).
void install_pic();

}  // namespace hw
