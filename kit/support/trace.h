// The debug switch and where the door's local diagnostics go: standard
// output, or the debug log while it is open. Every unit reports through
// trace_line, so the base units need nothing above them to be heard.
#pragma once

#include <string_view>

#include "platform/rt/textfile.h"

// The debug switch and where diagnostics go. It holds the debug log's
// record, which points into itself: init_debug_switch builds it anew (renew)
// rather than assigning it.
struct trace_state {
    // On when OSPDEBUG is exactly "ON"; the debug log clears it when it cannot
    // be opened and when it is closed.
    bool debug_mode = false;
    // Whether the debug log is open (open_door starts it as a copy of
    // debug_mode).
    bool debug_log_on = false;
    // The debug log (the capture file; opened and closed by the fatal path's
    // unit, errors.h): while it is open, everything sent to the caller is copied
    // here and trace_out points here.
    rt::text_file debug_log;
    // Where local diagnostics go: standard output, or the debug log while it is
    // open.
    rt::text_file* trace_out = &rt::std_files.std_output;
};
extern trace_state diag;

// The debug-switch start-up step (for kit_init): the start values above (the
// debug log a closed record), then debug_mode from OSPDEBUG, compared exactly.
void init_debug_switch();

// Writes one line (text + CR LF) to trace_out.
void trace_line(std::string_view text);
// One line for the sysop alone (a warning, or what to do about a failure
// just reported: which setting, which file and line): on the local screen
// (standard error without a terminal) and so in the door log, and in the
// debug log as well while it takes the reports.
void sysop_line(std::string_view text);
