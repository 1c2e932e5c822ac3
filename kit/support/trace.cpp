#include "kit/support/trace.h"

#include "platform/dos/dos_system.h"

bool debug_mode = false;
bool debug_log_on = false;
rt::text_file debug_log;
rt::text_file* trace_out = &rt::std_output;

void init_debug_switch() {
    trace_out = &rt::std_output;
    debug_log_on = false;
    debug_mode = dos::getenv("OSPDEBUG") == "ON";
}

void trace_line(std::string_view text) {
    rt::write(*trace_out, text);
    rt::writeln(*trace_out);
}

void sysop_line(std::string_view text) {
    rt::write(rt::std_output, text);
    rt::writeln(rt::std_output);
    if (trace_out != &rt::std_output) trace_line(text);
}
