// The local screen on the sysop's terminal: chooses the console
// (KESTREL_CONSOLE=tty|none; either way the controlling terminal only when
// it is not the caller's line), shows video memory there through
// ncurses (code page 437 as Unicode, the PC attribute as colours, bright and
// blink) and feeds the terminal's keys to the BIOS keyboard as PC keys. The
// terminal is brought up to date at safe points at most every few
// milliseconds and whenever the door waits for a key, never once per
// character. Without a terminal the screen lives in memory only and what
// the door writes there as reports for the sysop goes to standard error,
// unless standard error is the caller's line. Where the caller's line is not known yet at the
// start, the terminal and standard error wait for the line layer to say.
#pragma once

#include <string_view>

namespace video {

enum class console_choice { tty, none };

// The decision of the start-up: setting is KESTREL_CONSOLE (nullptr when
// unset; "tty" and "none" in any case, anything else counts as unset). The
// caller's line is never drawn on.
console_choice choose_console(const char* setting, bool terminal_available,
                              bool terminal_is_caller_line);

// Sets up the local screen once (later calls do nothing): the console
// choice, the row count (KESTREL_ROWS, else the terminal's, else 25), the
// video mode (7 on a terminal without colours, else 3), the screen library's
// start state, and with a terminal its redraw and key pump and an exit
// handler that restores it; without one, the report copy of the local-only
// text sink.
void screen_startup();
// A screen in memory only, with the given row count, blank, the library in
// its start state, no sink: for tests, and for any run that wants no
// terminal. Closes the terminal when one was open; screen_startup does
// nothing afterwards.
void screen_open_memory(int rows);
// Restores the terminal (endwin) and lets it go. Safe to call twice, and
// from an exit handler; the screen goes on in memory.
void screen_shutdown();

bool terminal_active();
// The sysop's terminal as a descriptor (for a program run on it); -1 when
// there is none.
int terminal_fd();

// Shows the memory's changes on the terminal now (all of it when full).
void screen_redraw(bool full = false);
// The pump that cpu::safe_point runs: reads the terminal's keys and redraws
// when something changed and the last redraw is ~20 ms old.
void screen_pump();

// Around a program that uses the terminal itself (the DOS shell): gives the
// terminal back as it was, and takes it again with a full redraw.
void screen_suspend();
void screen_resume();

// Whether descriptor fd is the same terminal as the local console's (or, while
// no console is open, as the controlling terminal), so that the caller's line
// and the console would share one terminal. The terminals themselves are
// compared, not the device numbers of /dev/tty.
bool screen_console_is_caller_line(int fd);

// Set by the line layer before the start-up: whether descriptor fd could be
// the caller's line of this run. Without it no descriptor is.
using caller_line_test = bool (*)(int fd);
void set_caller_line_test(caller_line_test t);
// Told by the line layer once the caller's line is open on in_fd and out_fd
// (-1: on no descriptor that could be a terminal or standard error). A
// console held back at the start because its terminal could have been the
// caller's line is drawn now when it is not, and stays in memory when it is;
// a console on the caller's terminal is let go. Text held back for standard
// error goes out when standard error is not the caller's line, and is
// dropped (the sink stopped) when it is.
void screen_caller_line_settled(int in_fd, int out_fd);
// The sysop's terminal has hung up: the console lets it go without a word
// to it, and the screen goes on in memory.
void screen_terminal_lost();
// A line for the sysop alone from outside the door's screen (a far end
// waiting for its caller): standard error, as the local-only text, when no
// terminal shows the screen.
void screen_local_note(std::string_view line);
// The door's own way of showing such a line to the sysop (its local screen,
// its log), set by the door; nullptr (the start value) leaves
// screen_sysop_note to screen_local_note.
using sysop_note_writer = void (*)(std::string_view line);
void set_sysop_note_writer(sysop_note_writer w);
// A far end's word for the sysop alone while the door waits on it (a
// listener waiting for its caller): through the door's writer, and shown on
// the terminal or standard error at once, since nothing else draws or
// writes while the door waits.
void screen_sysop_note(std::string_view line);

// Power-on state: the terminal given back as screen_shutdown does (and one
// held back for the line layer closed), nothing started, nothing known of
// the caller's line, no caller-line test; the next screen_startup chooses
// the console again. The video memory and the screen library have resets
// of their own.
void reset_console();

}  // namespace video
