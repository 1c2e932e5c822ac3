// Prompts and paging: the "Press (Enter) to continue:" pause and the forced
// More prompt. (The prompts that read answers, and the More prompt itself,
// join this unit later.)
#pragma once

// The next paging check shows the More prompt: cursor_moved cleared,
// line_count := the caller's page length + 1.
void force_more();
// A newline, the pending command line and word emptied, then the prompt
// "Press (Enter) to continue:".
void press_enter();
