// Text video memory of the virtual PC's display adapter: 80 columns by N rows
// (25 to 60) of character and attribute bytes, as the colour or monochrome
// adapter holds them, with the current video mode and the rows changed since
// the last redraw. Positions here are 0-based, as the hardware counts them.
// Below the BIOS video service and the screen library, both of which write
// here; its names are in namespace video with theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace video {

constexpr int columns = 80;
constexpr int min_rows = 25;
constexpr int max_rows = 60;
constexpr int default_rows = 25;

constexpr std::uint8_t mode_colour_text = 3;
constexpr std::uint8_t mode_mono_text = 7;

// A blank cell is a space in grey on black, as the BIOS clears the screen.
constexpr std::uint8_t blank_char = 0x20;
constexpr std::uint8_t normal_attribute = 0x07;

struct cell {
    std::uint8_t ch = blank_char;
    std::uint8_t attr = normal_attribute;
};

// The row count a setting gives: KESTREL_ROWS (a decimal number) when it is
// set and readable, else the terminal's rows (0 = no terminal), else 25; the
// result is held within 25..60.
int rows_from_setting(const char* kestrel_rows, int terminal_rows);

int rows();
// Changes the row count (held within 25..60) and blanks the whole memory.
void set_rows(int n);

std::uint8_t video_mode();
// 3 or 7; any other value is taken as 3.
void set_video_mode(std::uint8_t mode);

// Cells outside the screen read as blank and are not stored.
cell get_cell(int row, int column);
void put_cell(int row, int column, cell c);
// Characters chars[0..count) in one attribute from column on, as put_cell
// of each one would store them.
void put_cells(int row, int column, const char* chars, std::size_t count, std::uint8_t attr);
// Fills columns left..right of rows top..bottom (clipped to the screen).
void fill(int top, int left, int bottom, int right, cell c);
// Moves the block top..bottom x left..right up by lines rows and blanks the
// rows that come free with attr; lines <= 0 or more than the block's height
// blanks the whole block (as BIOS function 06h does with AL = 0).
void scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attr);

// The rows changed since clear_dirty(); first > last when none.
bool dirty();
int first_dirty_row();
int last_dirty_row();
void mark_dirty(int first, int last);
void mark_all_dirty();
void clear_dirty();

// Power-on state: 25 rows of blanks in colour text mode, all of it to be drawn.
void reset_video_memory();

// The screen as text: each row's characters as the bytes stored (code page
// 437; a NUL shows as a space), trailing blanks trimmed, rows joined by '\n'
// (no '\n' after the last row).
std::string dump_text();
// The attributes: two upper-case hex digits per cell, 160 per row, rows
// joined by '\n'.
std::string dump_attributes();
// One row of text as dump_text gives it (0-based row), "" outside the screen.
std::string dump_row(int row);

}  // namespace video
