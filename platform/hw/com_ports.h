// The serial cards of the virtual PC: which UART sits at which base address on
// which IRQ, with which far end behind it, and the pump that services them at
// safe points. A UART at one of the PC's standard COM addresses comes into
// being when the kit first touches its ports; its far end then comes from the
// factory that the line layer installs.
//
// Settings read when a UART is put in: KESTREL_BAUD (bits per second the line
// is paced to; unset or 0 = as fast as the host) and KESTREL_UART ("8250",
// "16450" or "16550", the default: the chip on the card).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/hw/serial_far_end.h"
#include "platform/hw/uart16550.h"

namespace hw {

struct com_address {
    std::uint16_t base;
    std::uint8_t irq;
};

// The PC's COM1 to COM4.
constexpr std::array<com_address, 4> pc_com_ports{{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};
constexpr int max_com = 8;

// Gives the far end for COM n (1..8), or nullptr for none (no carrier).
using far_end_factory = std::unique_ptr<serial_far_end> (*)(int com_number);
void set_far_end_factory(far_end_factory f);
far_end_factory get_far_end_factory();

// A factory that could not make COM n's far end (a wrong setting, a port
// that cannot be opened) leaves the reason here, as a card that is not
// there; the door asks for it by the base address it programs and stops.
void report_far_end_fault(int com_number, std::string text);
// The reason left for the UART at base; empty when there is none.
std::string far_end_fault_at(std::uint16_t base);

// Whether the far end of the UART at base is a modem (see serial_far_end);
// false with no UART or no far end there.
bool far_end_is_modem_at(std::uint16_t base);

// Puts a UART for COM n (1..8) at base (8 ports) on irq (0..7) with far end
// f, replacing any UART that COM n or that base had. The 3-argument form asks
// the factory for the far end. Returns nullptr for a COM number outside 1..8.
uart16550* attach_com(int com_number, std::uint16_t base, std::uint8_t irq,
                      std::unique_ptr<serial_far_end> f);
uart16550* attach_com(int com_number, std::uint16_t base, std::uint8_t irq);
// As attach_com, with the chip given rather than taken from KESTREL_UART.
uart16550* attach_com(int com_number, std::uint16_t base, std::uint8_t irq,
                      std::unique_ptr<serial_far_end> f, uart_model model);

// The UART of COM n, nullptr when none is in.
uart16550* com_uart(int com_number);
// The COM number (1..8) of a UART that is in, 0 for any other.
int com_number_of(const uart16550* u);
// The COM number whose UART answers port, with the port's offset in its
// block; 0 when none does.
int com_at_port(std::uint16_t port, std::uint16_t& offset);
// The far end of COM n, nullptr when none.
serial_far_end* com_far_end(int com_number);
// Takes COM n's UART off the bus (its transmit block is pushed out first).
void detach_com(int com_number);
void detach_all_coms();
// Power-on state: no UART on the bus, no far-end factory, no faults left.
void reset_com_ports();

// For the bus: puts in the standard UART whose ports include port, if any.
// Returns whether it did.
bool attach_standard_com_at(std::uint16_t port);

// The device pump: services every UART and lets the 8259 deliver.
void serial_pump();

// The platform's monotonic milliseconds: the pump's clock (a test's manual
// clock gives its local time in milliseconds since 1970).
std::int64_t clock_ms();

}  // namespace hw
