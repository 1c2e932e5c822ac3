// The caller on standard input and output, as BBSs run native doors. A door
// on a pseudo-terminal finds it cooked with echo on: the far end makes it raw
// and puts it back when the far end ends or the process exits. End of input,
// a broken pipe and SIGHUP are the carrier dropping.
#pragma once

#include <memory>

#include "platform/line/line_fd.h"

namespace line {

// With utf8, the caller's terminal speaks UTF-8 (line_utf8.h).
std::unique_ptr<fd_far_end> open_stdio(bool utf8 = false);

}  // namespace line
