// The sysop's local screen: the caller window (rows 1 to window_bottom) and
// the two status rows below it, the small screen operations the kit uses, and
// local_console, the text device that carries out the caller's ANSI sequences
// on the local screen so that it looks like the caller's.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/hw/video_memory.h"
#include "platform/rt/textfile.h"

struct cursor_place {
    std::uint8_t column;
    std::uint8_t row;
};

constexpr int ansi_max_params = 10;

// The local screen's state: the window, how characters reach it, the ANSI
// parser and what the parser remembers, and the two text devices. Each
// field's initialiser is its start value; as the devices' records point into
// themselves, the reset builds the state anew in place (renew) rather than
// assigning it.
struct local_video_state {
    // Last row of the caller window; the status area is the two rows below it,
    // and the screen is taken to have window_bottom + 2 rows.
    std::uint8_t window_bottom = 23;
    // On: characters go straight into video memory; off: through the BIOS.
    bool direct_video = true;

    // The ANSI parser's state. It lives across writes, so a sequence may be cut
    // between two of them.
    bool in_escape = false;
    // All 1 when a sequence starts.
    std::uint8_t ansi_params[ansi_max_params] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::uint16_t ansi_param_count = 0;  // stored so far, at most 10
    std::uint8_t ansi_value = 0;         // digits so far, kept in 8 bits
    bool ansi_has_digits = false;        // a digit came since the last store
    // Foreground and background colour (0..7) last set by a sequence.
    std::uint8_t ansi_fg = 7;
    std::uint8_t ansi_bg = 0;

    // Where an "s" sequence remembered the cursor.
    cursor_place saved_cursor = {1, 1};
    // The attribute remembered by save_text_attr (also read by the @X00 and @XFF
    // colour codes).
    std::uint8_t saved_attribute = video::normal_attribute;
    // Set whenever a sequence moves the cursor; the paging code reads and clears it.
    bool cursor_moved = false;

    // The console device: what is written to it goes through the ANSI parser to
    // the screen. The standard output is taken over the same way by video_init.
    rt::text_file local_console;
    // The screen library's own text device: plain text at the cursor in the
    // current window and attribute, nothing interpreted.
    rt::text_file screen_output;
};
extern local_video_state local_screen;

// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white)
// to PC attribute colours.
constexpr std::uint8_t ansi_colour_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Start-up: BIOS output when PCB holds "/BIO" or OVCRT is set, the row count
// from the BIOS on an EGA/VGA, the full window, the standard output taken
// over and both text devices opened. Runs once, before the kit's other units.
void video_init();

// The whole screen: rows 1 to window_bottom + 2.
void full_window();
// Rows 1 to row; the cursor goes to the window's top-left corner.
void caller_window(int row);

// Within the window, 1-based; a value below 1 is taken as 1, a place outside
// the window is ignored.
void goto_xy(int column, int row);
// goto_xy, then cursor_moved on.
void ansi_goto(int column, int row);
int cursor_column();
int cursor_row();
// Within the window; clearing homes the cursor, clearing to the end of the
// line leaves it.
void clear_screen();
void clear_eol();

void attr_highlight();  // bright white on black (0Fh)
void attr_status();     // black on light grey (70h)
void attr_blink();      // blinking black on light grey (F0h)
void save_text_attr();
void restore_text_attr();

// The hardware cursor through the BIOS (page 0), 1-based.
void bios_cursor(int column, int row);
// Puts the cursor one row below the screen.
void hide_cursor();

// The screen library's copies of its text (the reports on standard error
// without a terminal, the transcript): drawing that is for the screen alone
// (the status area) pauses them; pause returns whether it paused them, and
// resume undoes only that.
bool pause_local_text_sink();
void resume_local_text_sink(bool was_on);
// Around what the sysop must hear of even without a terminal, though it is
// not written as a report (the fatal path's screen): it goes to standard
// error with the reports. May nest.
void sysop_report_begin();
void sysop_report_end();

// The local keyboard: an extended key reads as 0, then its scan code.
bool local_key_pressed();
std::uint8_t local_read_key();

// The console devices' write routine: parses the buffered characters and
// empties the buffer; always succeeds.
int console_write(rt::text_file& f);
// The same parser on a text (what console_write does with its buffer).
void console_write_text(std::string_view text);
// Carries out the sequence's letter with the parameters parsed.
void ansi_command(char letter);
// The "m" sequence: the attribute from the parameters.
void ansi_attributes();

// The start values of the state above, both devices closed records (the
// screen is left as it is). video_init starts from them; kit_init, which comes after it,
// must not undo what video_init found.
void reset_local_video();
