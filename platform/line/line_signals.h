// Signals that would end the door while it still has files to write back.
// A broken pipe is ignored (the write reports it and the line loses carrier);
// SIGHUP is the caller hanging up; SIGTERM, SIGINT and SIGQUIT are the BBS
// asking the door to go, which it does in order, as after a lost carrier:
// every far end reports no carrier once one of them has arrived (SIGQUIT too,
// which would otherwise end the door at once with a core dump).
//
// A SIGHUP that the sysop's own terminal sent as it went away (a window
// closed, a remote session dropped) is not the caller's: when a test says
// so, it is forgotten and the call goes on.
#pragma once

namespace line {

// Ignores SIGPIPE and catches SIGHUP, SIGTERM, SIGINT and SIGQUIT. Calling it again
// does nothing more.
void install_signal_handlers();

// The first of SIGHUP, SIGTERM, SIGINT or SIGQUIT that has arrived; 0 when
// none. A SIGHUP is first put to the terminal test below.
int hangup_signal();

// Says whether a SIGHUP that has just arrived came from the sysop's terminal
// hanging up while the caller is elsewhere; nullptr (the start): never.
using terminal_hangup_test = bool (*)();
void set_terminal_hangup_test(terminal_hangup_test t);

// For tests: forget the signal that arrived.
void clear_hangup_signal();

// Power-on state: no signal arrived, no terminal test. Handlers once
// installed stay (the process keeps its dispositions), and a second
// install_signal_handlers does nothing more.
void reset_signals();

}  // namespace line
