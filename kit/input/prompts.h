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
