// The stacked-command line: what the caller typed at the last prompt, taken
// word by word by the prompts that follow, and the routines that take and
// give back its words.
#pragma once

#include <cstdint>

#include "platform/rt/pstring.h"

// The stacked commands: the line, its word taken last and that word's
// number. Each field's initialiser is its start value.
struct commands_state {
    pstring<255> cmd_line;
    // The word taken last from cmd_line (at most 128 characters when it came from
    // a prompt; readers of PCBoard's files leave skipped lines here too).
    pstring<255> cmd_word;
    // The number formed by all decimal digits of cmd_word, in order (0 without
    // any): "A12B3" is 123.
    std::int16_t cmd_word_value = 0;
};
extern commands_state cmd;

// No command line, no word.
void reset_commands();

// The first word of line: leading and trailing characters up to a space are
// removed, the word runs up to the first character below "!", ";" or ",",
// and the word (at most 128 characters) and that one delimiter leave line.
pstring<128> split_word(pstring<255>& line);
// cmd_word := the next word of cmd_line, and cmd_word_value its digits. A
// line_count of 1000..1999 (output
// stopped by a No) goes back to 1 as the next answer is taken.
void next_word();
// Puts a non-empty cmd_word back in front of cmd_line; trailing spaces and
// control characters leave cmd_line.
void unget_word();
