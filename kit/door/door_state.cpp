#include "kit/door/door_state.h"

#include "platform/dos/dos_system.h"

rt::text_file* trace_out = &rt::std_output;
bool debug_mode = false;

void init_debug_switch() {
    trace_out = &rt::std_output;
    debug_mode = dos::getenv("OSPDEBUG") == "ON";
}

void trace_line(std::string_view text) {
    rt::write(*trace_out, text);
    rt::writeln(*trace_out);
}
