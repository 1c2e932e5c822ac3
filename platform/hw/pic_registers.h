// The 8259's ports and commands, as the chip defines them: the controller
// (pic8259.h) answers by these and the kit's serial driver programs it by
// them.
#pragma once

#include <cstdint>

namespace hw {

constexpr std::uint16_t pic_command_port = 0x20;
constexpr std::uint16_t pic_mask_port = 0x21;
constexpr std::uint8_t pic_non_specific_eoi = 0x20;
constexpr std::uint8_t pic_specific_eoi = 0x60;  // | IRQ number
constexpr std::uint8_t pic_read_irr = 0x0A;      // OCW3: the next read of 20h gives IRR
constexpr std::uint8_t pic_read_isr = 0x0B;      // OCW3: ... gives ISR
// What the BIOS left in the mask register: timer, keyboard, cascade and
// floppy on; the serial and printer lines masked.
constexpr std::uint8_t pic_start_mask = 0xB8;

}  // namespace hw
