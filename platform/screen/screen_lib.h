// The text-mode screen library the kit was written against: a window on the
// screen, the cursor within it, the current text attribute, clearing, and
// writing with wrap and scroll, either straight into video memory or one
// character at a time through the BIOS video service. Also the library's key
// test and key read, which hand an extended key over as 0 and then its scan
// code. Columns and rows are 1-based; the cursor is the BIOS cursor, so the
// BIOS cursor call and the library agree on where the next character goes.
// No escape sequence is interpreted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace video {

struct window_rect {
    int left, top, right, bottom;  // screen columns and rows, 1-based, inclusive
};

// Sets the window and moves the cursor to its top-left corner; a window that
// does not lie on the screen (or is empty) is ignored.
void set_window(int left, int top, int right, int bottom);
// The whole screen, cursor to its top-left corner.
void set_full_window();
window_rect window();

std::uint8_t text_attribute();
void set_text_attribute(std::uint8_t attr);

// Blanks the window with the current attribute and homes the cursor.
void clear_window();
// Blanks from the cursor to the window's right edge; the cursor stays.
void clear_to_eol();

// Moves the cursor within the window; a position outside it is ignored.
void goto_xy(int column, int row);
// The cursor's column and row within the window (a cursor placed outside the
// window through the BIOS counts as its nearest edge).
int where_x();
int where_y();

// Writes bytes at the cursor in the current attribute, wrapping at the
// window's right edge and scrolling the window up at its bottom. 7 rings the
// bell, 8 moves one column left but not out of the window, 13 goes to the
// window's first column, 10 to the next row (scrolling at the bottom).
void write(std::string_view bytes);
void write_char(std::uint8_t ch);

// On (the start value): characters are stored into video memory; off: each
// goes through the BIOS video service (the "/BIO" setting).
bool direct_video();
void set_direct_video(bool on);

// The local-only text sink: copies of everything the library writes as plain
// text after the window logic (the bytes as they land on the screen, a line
// end for LF and for a wrap; CR, BS and the bell leave nothing), to two
// places. The report copy goes to standard error and takes only what is
// written between begin_local_report and end_local_report (what the door
// shows the sysop alone) and the notes: the screen start-up turns it on when
// there is no terminal to show the screen. The transcript copy takes all of
// it and goes to a writer the kit names. Both go out in blocks of up to 4 K
// that end after a line end where they can: when a block is full, before
// the door waits (an idle safe point), when the copy is turned off and at the
// process end.
bool local_text_sink();
void set_local_text_sink(bool on);
// Writes out at once what both copies have gathered.
void flush_local_text_sink();
// While held, the report copy keeps what it collects (up to 64 K) instead of
// writing it: standard error may turn out to be the caller's line. Release
// writes the text out and goes on as before, or drops it and stops the copy.
void hold_local_text_sink();
bool local_text_sink_held();
void release_local_text_sink(bool write_out);
// Around text for the sysop alone (usage, DOS and run-time error reports,
// warnings); may nest.
void begin_local_report();
void end_local_report();
// One line of the sysop's (a line end is added) through the report copy,
// without touching the screen; nothing while the copy is off.
void local_text_note(std::string_view line);
// Drawing that is for the screen alone (the status rows) pauses both copies;
// returns whether they were paused before.
bool pause_screen_copies(bool paused);
// The transcript: w writes bytes whole and returns false when it cannot
// (a full disk); the transcript then stops, drops what it held and calls
// lost once (after its own state is settled). nullptr writes out what is
// gathered and stops it.
using transcript_writer = bool (*)(const char* bytes, std::size_t count);
using transcript_lost_fn = void (*)();
void set_transcript_writer(transcript_writer w, transcript_lost_fn lost = nullptr);
bool transcript_on();

// The key test and key read of the library: an extended key reads as 0, and
// the next read gives its scan code.
bool key_pressed();
std::uint8_t read_key();

// The library's start state: full window, attribute 07h, cursor at (1,1),
// direct video, no sink copy and no transcript, no half-read extended key.
void screen_lib_reset();

}  // namespace video
