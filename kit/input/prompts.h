// Prompts and paging: the two-colour prompts whose answer lands in the
// stacked-command line, the "Press (Enter) to continue:" pause, and the More
// prompt that everything shown line by line asks after each line.
#pragma once

#include <string_view>

// "$YELLOW$" + prompt + " $GREEN$" + options (each cut to 80), macros
// expanded, no line end.
void show_prompt(std::string_view prompt, std::string_view options);
// The answer into cmd_line, upper-cased; a positive width erases the prompt
// line, any other ends it. A final " NS" or ";NS" is cut off and turns
// paging off.
void read_answer(int width);
// show_prompt, the answer (the prompt line erased), the command translation
// OSPXMORE, and line_count 1 (so a final NS only leaves the answer).
void ask(std::string_view prompt, std::string_view options);
// show_prompt and the answer, the line ended; a final NS turns paging off.
void ask_plain(std::string_view prompt, std::string_view options);
// ask_plain with the options "(Enter)=none? ".
void ask_none(std::string_view prompt);
// A newline, the pending command line and word emptied, then the prompt
// "Press (Enter) to continue:".
void press_enter();
// The next paging check shows the More prompt: cursor_moved cleared,
// line_count := the caller's page length + 1.
void force_more();
// press_enter after a short message, unless the caller is an expert, pauses
// are off, or nothing (or a stopped display) is on the page.
void pause_if_needed();
// The paging check made after each line shown: true when the output must
// stop now (the call has ended, or the caller answered No at the More
// prompt this check or an earlier one showed).
bool more_prompt();
