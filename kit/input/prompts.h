// Prompts and paging: the "Press (Enter) to continue:" pause, the forced
// More prompt, the More prompt itself and the prompt without choices, and the
// stacked-command words the prompts take their answers from. (Line input,
// and with it the full prompts, join this unit later.)
#pragma once

#include <string_view>

#include "platform/rt/pstring.h"

// The next paging check shows the More prompt: cursor_moved cleared,
// line_count := the caller's page length + 1.
void force_more();
// A newline, the pending command line and word emptied, then the prompt
// "Press (Enter) to continue:".
void press_enter();
// prompt, then "(Enter)=none? "; the answer, upper-cased, is left in
// cmd_line. An answer ending in " NS" or ";NS" loses it and turns paging off.
void ask_none(std::string_view prompt);
// The paging check made after each line shown: true when the output must
// stop now (the call has ended, or the caller answered No at the More
// prompt this check or an earlier one showed).
bool more_prompt();

// The first word of line: leading and trailing characters up to a space are
// removed, the word runs up to the first character below "!", ";" or ",",
// and the word (at most 128 characters) and that one delimiter leave line.
pstring<128> split_word(pstring<255>& line);
// cmd_word := the next word of cmd_line. A line_count of 1000..1999 (output
// stopped by a No) goes back to 1 as the next answer is taken.
void next_word();
// Puts a non-empty cmd_word back in front of cmd_line; trailing spaces and
// control characters leave cmd_line.
void unget_word();
