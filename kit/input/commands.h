// The stacked-command line: what the caller typed at the last prompt, taken
// word by word by the prompts that follow.
#pragma once

#include "platform/rt/pstring.h"

extern pstring<255> cmd_line;
// The word taken last from cmd_line (at most 128 characters when it came from
// a prompt; readers of PCBoard's files leave skipped lines here too).
extern pstring<255> cmd_word;
