#include "kit/output/output.h"

#include "kit/door/door_state.h"

// TODO(#3): stand-in until the output pipeline lands; the real one shows the
// text on both screens and appends it to the caller log.
void log_message(std::string_view text) { trace_line(text); }
