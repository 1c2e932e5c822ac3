// The door's process-wide start-up state: the debug switch and where local
// diagnostics go. (The command-line values and the rest of the door's start
// values join this unit with the door's start-up code.)
#pragma once

#include "platform/rt/textfile.h"

// Where local diagnostics go: standard output, or the debug log while it is
// open.
extern rt::text_file* trace_out;
// On when OSPDEBUG is exactly "ON"; the debug log clears it when it cannot
// be opened and when it is closed.
extern bool debug_mode;

// The debug-switch start-up step: trace_out := standard output; debug_mode
// from OSPDEBUG, compared exactly.
void init_debug_switch();

// Writes one line (text + CR LF) to trace_out.
void trace_line(std::string_view text);
