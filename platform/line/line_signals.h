// Signals that would end the door while it still has files to write back.
// A broken pipe is ignored (the write reports it and the line loses carrier);
// SIGHUP is the caller hanging up; SIGTERM and SIGINT are the BBS asking the
// door to go, which it does in order, as after a lost carrier: every far end
// reports no carrier once one of them has arrived.
#pragma once

namespace line {

// Ignores SIGPIPE and catches SIGHUP, SIGTERM and SIGINT. Calling it again
// does nothing more.
void install_signal_handlers();

// The first of SIGHUP, SIGTERM or SIGINT that has arrived; 0 when none.
int hangup_signal();

// For tests: forget the signal that arrived.
void clear_hangup_signal();

}  // namespace line
