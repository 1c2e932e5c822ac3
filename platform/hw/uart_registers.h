// The 16550's register map: the offsets of its registers from the base and
// the bits in them, as the chip defines them. The UART (uart16550.h) answers
// by these and the kit's serial driver programs the chip by them, as a DOS
// driver includes the chip's register definitions.
#pragma once

#include <cstdint>

namespace hw {

// Register offsets from the base.
namespace uart_reg {
constexpr std::uint16_t rbr = 0;  // read, DLAB 0
constexpr std::uint16_t thr = 0;  // write, DLAB 0
constexpr std::uint16_t dll = 0;  // DLAB 1
constexpr std::uint16_t ier = 1;  // DLAB 0
constexpr std::uint16_t dlm = 1;  // DLAB 1
constexpr std::uint16_t iir = 2;  // read
constexpr std::uint16_t fcr = 2;  // write
constexpr std::uint16_t lcr = 3;
constexpr std::uint16_t mcr = 4;
constexpr std::uint16_t lsr = 5;
constexpr std::uint16_t msr = 6;
constexpr std::uint16_t scr = 7;
}  // namespace uart_reg

namespace ier_bit {
constexpr std::uint8_t received_data = 0x01;
constexpr std::uint8_t thr_empty = 0x02;
constexpr std::uint8_t line_status = 0x04;
constexpr std::uint8_t modem_status = 0x08;
}  // namespace ier_bit

// Interrupt identification: bit 0 clear = pending, bits 1-3 the source.
namespace iir_id {
constexpr std::uint8_t none = 0x01;
constexpr std::uint8_t line_status = 0x06;
constexpr std::uint8_t received_data = 0x04;
constexpr std::uint8_t char_timeout = 0x0C;
constexpr std::uint8_t thr_empty = 0x02;
constexpr std::uint8_t modem_status = 0x00;
constexpr std::uint8_t fifos_enabled = 0xC0;  // bits 6-7 on a 16550A with FIFOs on
}  // namespace iir_id

namespace fcr_bit {
constexpr std::uint8_t enable = 0x01;
constexpr std::uint8_t clear_rx = 0x02;
constexpr std::uint8_t clear_tx = 0x04;
constexpr std::uint8_t dma_mode = 0x08;
constexpr std::uint8_t trigger_mask = 0xC0;  // 00 = 1, 40 = 4, 80 = 8, C0 = 14 bytes
}  // namespace fcr_bit

namespace lcr_bit {
constexpr std::uint8_t word_length = 0x03;  // 5 + n data bits
constexpr std::uint8_t two_stop = 0x04;
constexpr std::uint8_t parity = 0x38;
constexpr std::uint8_t set_break = 0x40;
constexpr std::uint8_t dlab = 0x80;
}  // namespace lcr_bit

namespace mcr_bit {
constexpr std::uint8_t dtr = 0x01;
constexpr std::uint8_t rts = 0x02;
constexpr std::uint8_t out1 = 0x04;
constexpr std::uint8_t out2 = 0x08;  // gates the interrupt line onto the bus on a PC
constexpr std::uint8_t loop = 0x10;
}  // namespace mcr_bit

namespace lsr_bit {
constexpr std::uint8_t data_ready = 0x01;
constexpr std::uint8_t overrun = 0x02;
constexpr std::uint8_t parity_error = 0x04;
constexpr std::uint8_t framing_error = 0x08;
constexpr std::uint8_t break_interrupt = 0x10;
constexpr std::uint8_t thr_empty = 0x20;
constexpr std::uint8_t tx_empty = 0x40;
constexpr std::uint8_t fifo_error = 0x80;
constexpr std::uint8_t errors = overrun | parity_error | framing_error | break_interrupt;
}  // namespace lsr_bit

namespace msr_bit {
constexpr std::uint8_t delta_cts = 0x01;
constexpr std::uint8_t delta_dsr = 0x02;
constexpr std::uint8_t trailing_ri = 0x04;
constexpr std::uint8_t delta_dcd = 0x08;
constexpr std::uint8_t cts = 0x10;
constexpr std::uint8_t dsr = 0x20;
constexpr std::uint8_t ri = 0x40;
constexpr std::uint8_t dcd = 0x80;
constexpr std::uint8_t deltas = delta_cts | delta_dsr | trailing_ri | delta_dcd;
}  // namespace msr_bit

}  // namespace hw
