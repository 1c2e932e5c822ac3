// The keys the caller and the sysop type: the one wait for a key that keeps
// the call serviced (time limit, carrier, keyboard time-out, status line,
// multitasker), the line editor every typed answer goes through, and the rule
// for which character codes a line takes.
#pragma once

#include <cstdint>

#include "kit/support/key_codes.h"
#include "platform/rt/pstring.h"

// The key input's state: whether the call goes on, the activity shown, and
// where the last key came from. Each field's initialiser is its start value.
struct keys_state {
    // The call is over (carrier lost, time used up, keyboard time-out, input
    // errors, the sysop's disconnect or lock-out). Set once, never cleared; every
    // wait returns at once while it is set.
    bool call_ended = false;
    // The current activity letter shown on the status line ('0' at kit start).
    char activity_code = '0';
    // get_key is waiting on the remote side; cleared by a key from the local
    // keyboard or the input file (chat takes Esc only from the sysop).
    bool last_key_remote = false;
};
extern keys_state input;

// The start values of the key input: the call not ended, activity '0'.
void reset_keys();

// The next key: type-ahead first, then the input file, then whichever of the
// local keyboard and the caller's line has one. Returns key_call_ended when
// the call ends (carrier, time limit, keyboard time-out), key_none for a
// local key used up here (a sysop key), key_abort while output is being
// aborted or a prompt must be redrawn.
std::uint8_t get_key();
// Edits buffer in place (its contents are shown first) until Enter or the
// end of the call; at most max_length characters. With echo off every
// character shows as ".". An ended call leaves the single code key_call_ended.
void line_input(string255& buffer, int max_length, bool echo);
// line_input of an emptied buffer, with echo.
void get_line(string255& buffer, int max_length);
// Sets c to 0 unless it may be typed into a line (every code may when
// PCBOARD.DAT allows all characters).
void filter_key(char& c);
// Whether code may be typed with the all-characters option off.
bool typeable(std::uint8_t code);

// Makes code the current activity; a change redraws the status line's caller
// view.
void set_activity(char code);
// Makes an open line input draw its prompt again (after a warning was
// written over it): type-ahead emptied, line_count 2000.
void force_redraw();
// "Keyboard Time Expired!" shown and logged; the call ends.
void keyboard_expired();
