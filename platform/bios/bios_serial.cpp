#include "platform/bios/bios_serial.h"

#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/uart16550.h"

namespace bios {

namespace {

constexpr std::uint16_t bios_rates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

bool valid(std::uint16_t port) {
    return port < hw::pc_com_ports.size();
}

// The card behind BIOS port n. The first access of a call goes over the bus:
// a safe point that brings the line up to date (and puts the card in when
// it is first used). The routine's other accesses go straight to the card,
// and safe points come only while it waits, so that text sent one character
// a call does not look to the serial pump like a line gone quiet after every
// character.
class card {
  public:
    explicit card(std::uint16_t port) : base_(hw::pc_com_ports[port].base) {
        hw::port_in(std::uint16_t(base_ + hw::uart_reg::scr));
        dev_ = hw::device_at(base_);
    }
    std::uint8_t in(std::uint16_t reg) { return dev_ ? dev_->port_read(reg) : 0xFF; }
    void out(std::uint16_t reg, std::uint8_t v) {
        if (dev_) dev_->port_write(reg, v);
    }
    // The last write of a call: over the bus, so the byte is on its way.
    void out_last(std::uint16_t reg, std::uint8_t v) {
        hw::port_out(std::uint16_t(base_ + reg), v);
    }

    // Waits until the modem status has all of bits, or the time-out passes.
    bool wait_modem(std::uint8_t bits) {
        std::uint8_t status = 0;
        return wait(hw::uart_reg::msr, bits, &status);
    }
    // As wait_modem for a line status bit; the last status read comes back in
    // *status.
    bool wait_line(std::uint8_t bit, std::uint8_t* status) {
        return wait(hw::uart_reg::lsr, bit, status);
    }

    void raise(std::uint8_t bits) {
        // The other bits (OUT2 among them) stay as the driver left them.
        const std::uint8_t v = in(hw::uart_reg::mcr);
        if ((v & bits) != bits) out(hw::uart_reg::mcr, std::uint8_t(v | bits));
    }

  private:
    bool wait(std::uint16_t reg, std::uint8_t bits, std::uint8_t* status) {
        const std::int64_t start = hw::clock_ms();
        for (;;) {
            *status = in(reg);
            if ((*status & bits) == bits) return true;
            const std::int64_t now = hw::clock_ms();
            if (now - start >= serial_time_out_ms || now < start) return false;
            host::current_clock().idle(1);
            cpu::safe_point();
        }
    }

    std::uint16_t base_;
    hw::port_device* dev_ = nullptr;
};

}  // namespace

std::uint16_t serial_init(std::uint16_t port, std::uint8_t params) {
    if (!valid(port)) return 0x8000;
    card c(port);
    const std::uint16_t divisor = std::uint16_t(115200 / bios_rates[params >> 5]);
    c.out(hw::uart_reg::lcr, hw::lcr_bit::dlab);
    c.out(hw::uart_reg::dll, std::uint8_t(divisor & 0xFF));
    c.out(hw::uart_reg::dlm, std::uint8_t(divisor >> 8));
    c.out_last(hw::uart_reg::lcr, params & 0x1F);
    return std::uint16_t((c.in(hw::uart_reg::lsr) << 8) | c.in(hw::uart_reg::msr));
}

std::uint8_t serial_send(std::uint16_t port, std::uint8_t ch) {
    if (!valid(port)) return serial_timed_out;
    card c(port);
    c.raise(hw::mcr_bit::dtr | hw::mcr_bit::rts);
    std::uint8_t status = 0;
    if (!c.wait_modem(hw::msr_bit::dsr | hw::msr_bit::cts))
        return std::uint8_t(c.in(hw::uart_reg::lsr) | serial_timed_out);
    if (!c.wait_line(hw::lsr_bit::thr_empty, &status))
        return std::uint8_t(status | serial_timed_out);
    c.out_last(hw::uart_reg::thr, ch);
    return std::uint8_t(status & 0x7F);
}

std::uint16_t serial_receive(std::uint16_t port) {
    if (!valid(port)) return 0x8000;
    card c(port);
    c.raise(hw::mcr_bit::dtr);
    std::uint8_t status = 0;
    if (!c.wait_modem(hw::msr_bit::dsr))
        return std::uint16_t((c.in(hw::uart_reg::lsr) | serial_timed_out) << 8);
    if (!c.wait_line(hw::lsr_bit::data_ready, &status))
        return std::uint16_t((status | serial_timed_out) << 8);
    const std::uint8_t ch = c.in(hw::uart_reg::rbr);
    return std::uint16_t(((status & hw::lsr_bit::errors) << 8) | ch);
}

std::uint16_t serial_status(std::uint16_t port) {
    if (!valid(port)) return 0x8000;
    card c(port);
    const std::uint8_t l = c.in(hw::uart_reg::lsr);
    const std::uint8_t m = c.in(hw::uart_reg::msr);
    return std::uint16_t((l << 8) | m);
}

void serial_service(cpu::registers& r) {
    const std::uint8_t ah = std::uint8_t(r.ax >> 8);
    const std::uint8_t al = std::uint8_t(r.ax & 0xFF);
    switch (ah) {
        case 0:
            r.ax = serial_init(r.dx, al);
            break;
        case 1:
            if (!valid(r.dx)) {
                r.ax = 0x8000;
            } else {
                r.ax = std::uint16_t((serial_send(r.dx, al) << 8) | al);
            }
            break;
        case 2:
            r.ax = serial_receive(r.dx);
            break;
        case 3:
            r.ax = serial_status(r.dx);
            break;
        default:
            break;
    }
}

}  // namespace bios
