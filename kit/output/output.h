// The output pipeline: every text the door shows goes through output_raw,
// which services the sysop's keyboard and then sends the text to the caller,
// the debug log, the printer and the local screen, each under its own switch.
// Around it: lines, single characters and spaces, line clearing, the colour
// layer (colour words and @X codes to ANSI sequences, or to nothing for a
// caller without ANSI), the Ctrl-K abort, the printer and the caller log.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/output/macros.h"
#include "kit/support/heap_strings.h"
#include "platform/rt/pstring.h"

// The attribute lists of the colour words "$DEFAULT$", "$RED$", "$GREEN$",
// "$YELLOW$", "$BLUE$", "$MAGENTA$", "$CYAN$", "$WHITE$", "$GRAY$", in that
// order, as they start.
constexpr int colour_word_count = 9;
inline constexpr std::array<std::string_view, colour_word_count> colour_word_starts = {
    "0", "0;1;31", "0;1;32", "0;1;33", "0;1;34", "0;1;35", "0;1;36", "0;1;37", "0",
};

// The pipeline's state: how the caller's screen is driven (graphics, colour,
// paging), what the local keyboard typed ahead, the line on the screen, the
// printer and the caller log.
struct output_state {
    // The caller uses ANSI graphics (from PCBOARD.SYS, or PCBOARD.DAT in a
    // LOCAL run; a sysop key can switch it off).
    bool ansi_mode = false;
    // The last sequence colour_code made; empty whenever ansi_mode is off.
    pstring<30> current_colour;
    // Lines sent since the last pause, and the paging state: 9000 Ctrl-K
    // abort requested, 2000 abort noticed, 1000 stopped at the More prompt,
    // -30000 non-stop. newline adds 1.
    std::int16_t line_count = 0;
    // Keys typed on the local keyboard while output was running; the key
    // input takes them first. Keys beyond its 129 are dropped.
    pstring<129> type_ahead;
    // Everything output since the last text that began with CR.
    string255 current_line;
    // All caller output is printed as well (a sysop key; a printer time-out
    // switches it off).
    bool printer_echo = false;
    // From PCBOARD.DAT: 1 = the first parallel printer, 0 = no printer.
    std::uint16_t printer_number = 0;
    // The caller log from PCBOARD.DAT (with the node number on a network);
    // empty (nullptr) = no caller log.
    heap_str caller_log_name = nullptr;
    // The colour words' attribute lists. Entry 0 is replaced by the default
    // colour of PCBOARD.DAT; the others never change.
    pstring<12> colour_words[colour_word_count] = {
        colour_word_starts[0], colour_word_starts[1], colour_word_starts[2],
        colour_word_starts[3], colour_word_starts[4], colour_word_starts[5],
        colour_word_starts[6], colour_word_starts[7], colour_word_starts[8],
    };
};
// The colour words make this a dynamic initialisation: no static
// initialiser elsewhere may read it.
extern output_state output;

// The ANSI attributes of one hex digit of an @X code, in PC attribute order
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey, 8..15
// the bright forms; a background of 8..15 blinks).
inline constexpr std::array<std::string_view, 16> fg_fragments = {
    ";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1",
};
inline constexpr std::array<std::string_view, 16> bg_fragments = {
    "",   ";44",   ";42",   ";46",   ";41",   ";45",   ";43",   ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47",
};

// The start values of the state above (for kit_init): no ANSI, no colour,
// line_count 0, no type-ahead, an empty current line, no printer and no
// printer echo, no caller log (its block freed), the colour words as they
// start.
void reset_output();

// The pipeline. Texts are cut at 255. An empty text services the keyboard
// and sends nothing. No macros are expanded. The local copy goes to
// local_console (to the standard output until the local video has started).
void output_raw(std::string_view text);
void output_char(char c);
// The same as output_raw; display_raw_line adds a newline.
void display_raw(std::string_view text);
void display_raw_line(std::string_view text);
// Macros and colour codes expanded (on a copy), then output_raw;
// display_line adds a newline.
void display_text(std::string_view text);
void display_line(std::string_view text);
// The same for a text that names message parameters: those given go in
// just before it is expanded.
void display_text(std::string_view text, const message_params& params);
void display_line(std::string_view text, const message_params& params);
// Waits for transmit room, checks the carrier, sends CR and LF, and counts
// the line.
void newline();
// What newline runs after its wait for room and before the CR LF: the
// carrier watch (check_carrier, which may itself end a line before its
// report), wired by kit_init so that the pipeline needs nothing of the input
// above it. nullptr: nothing. A reset leaves it: it is wiring, not state.
using line_end_check_fn = void (*)();
void set_line_end_check(line_end_check_fn check);
// BEL.
void beep();
// One text of count (0..255) spaces; 0 sends nothing.
void output_spaces(int count);
// Erases the screen line: the current line plus extra_width characters
// (the typed input of a prompt); then the default colour.
void clear_line(int extra_width);
// ESC[K, whatever ansi_mode is.
void clear_to_eol();

// ESC "[" attributes "m" (cut at 30) with ANSI on, else empty; either way
// current_colour becomes the result.
pstring<30> colour_code(std::string_view attributes);
// colour_code of colour word index (0..8); empty for any other index.
pstring<20> colour_word(int index);
// output_raw of colour word 0 (nothing with ANSI off).
void reset_colour();
// The sequence of an @X code ("@X" and two hex digits, background first):
// @X00 remembers the local attribute and gives nothing; @XFF gives the
// remembered attribute; anything that is not two upper-case hex digits gives
// nothing.
pstring<30> x_code_sequence(std::string_view code);
// text += x_code_sequence(code), without the copies.
void append_x_code(string255& text, std::string_view code);

// Ctrl-K: both serial rings emptied, line_count 9000, type_ahead and cmd_line
// emptied. Runs inside the serial interrupt, or with interrupts disabled.
void abort_output();

// Each character to the printer (printer_number - 1); a time-out stops the
// text and turns ps_printer to " 0" and printer_echo off. Nothing without a
// printer.
void print_text(std::string_view text);
// Macros expanded; printed with CR LF when ps_printer is on; then appended
// to the caller log as one 64-byte entry (padded or cut to 62, CR LF). A
// caller log that cannot be opened is skipped without a word.
void log_line(std::string_view text);
// text (cut at 128) shown in white as a line when show is set, then
// log_line of six blanks and the text.
void log_message(std::string_view text, bool show);
// The same with the message parameters the text names put in first.
void log_message(std::string_view text, bool show, const message_params& params);
