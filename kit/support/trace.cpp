/*
 * Writes diagnostic lines through diag's output pointer, which start-up aims at standard output.
 */
#include "kit/support/trace.h"

#include "platform/dos/dos_system.h"
#include "platform/rt/renew.h"

constinit trace_state diag;

// Renewing comes first, since it would wipe debug_mode.
void init_debug_switch() {
    rt::renew(diag);
    diag.debug_mode = dos::getenv("OSPDEBUG") == "ON";
}

void trace_line(std::string_view text) {
    rt::write(*diag.trace_out, text);
    rt::writeln(*diag.trace_out);
}

// Comparing the pointers keeps the line from printing twice on standard output.
void sysop_line(std::string_view text) {
    rt::write(rt::std_files.std_output, text);
    rt::writeln(rt::std_files.std_output);
    if (diag.trace_out != &rt::std_files.std_output) trace_line(text);
}
