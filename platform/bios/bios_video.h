// The BIOS video service (INT 10h) over the virtual PC's text video memory:
// the hardware cursor of page 0, scrolling, character writes, teletype
// output, the video mode, the character generator information that tells the
// row count, and the bytes of the BIOS data area that describe the adapter.
// Rows and columns are 0-based, as the BIOS counts them.
#pragma once

#include <cstdint>

#include "platform/hw/cpu.h"

namespace bios {

struct cursor_position {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
};

// 02h (page 0). Any position is kept, also one off the screen (a hidden cursor).
void set_cursor_position(std::uint8_t row, std::uint8_t column);
// 03h (page 0).
cursor_position get_cursor_position();

// 06h: scrolls rows top..bottom, columns left..right up by lines (0 = blank
// the whole block); rows that come free are blanked with attr.
void scroll_window_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                      std::uint8_t bottom, std::uint8_t right);

// 09h (page 0): writes ch with attr count times from the cursor on, along
// the row and on to the following ones; the cursor does not move.
void write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count = 1);

// 0Eh: writes ch at the cursor keeping the cell's attribute and moves on,
// wrapping at the screen's right edge and scrolling the whole screen at its
// bottom. 7 rings the bell, 8 moves one column left (not past column 0), 13
// goes to column 0, 10 to the next row. A cursor off the screen is first
// brought back to its last row or column.
void teletype_output(std::uint8_t ch);

// 0Fh.
struct video_state {
    std::uint8_t mode;     // AL: 3 colour text, 7 monochrome text
    std::uint8_t columns;  // AH
    std::uint8_t page;     // BH
};
video_state get_video_mode();

// 1130h (character generator information): DL on return is the number of the
// last row counted from 0; the DL that the caller loads is not looked at.
std::uint8_t character_generator_last_row();
// The character height in scan lines that the same call returns in CX.
std::uint16_t character_height();

// The bytes of the BIOS data area (segment 0040h) that describe the video
// adapter: 49h mode, 4Ah/4Bh columns, 50h/51h cursor column and row of page
// 0, 62h active page, 84h last row, 85h character height, 87h the EGA
// information byte (bit 3 clear: an EGA or VGA adapter is active, which
// this adapter always reports). Other offsets read as 0.
constexpr std::uint16_t bda_ega_information = 0x87;
std::uint8_t bios_data_byte(std::uint16_t offset);

// Rings of the bell (teletype 7) not yet sounded; taking them clears them.
int take_bell_requests();
bool bell_requests_pending();

// INT 10h as a register call: the functions above by AH (and AL for 11h).
// Anything else leaves the registers as they were.
void video_service(cpu::registers& r);

// Power-on state of the service: the cursor at the top left, no bells
// pending (the adapter's memory and mode are the video memory's own).
void reset_video_service();

}  // namespace bios
