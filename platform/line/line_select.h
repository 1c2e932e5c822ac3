// The far end of each COM port, chosen by KESTREL_COM<n>:
//   (no setting)       the caller on standard input and output
//   stdio              the same, said outright
//   fd:N               an inherited socket or pipe, raw bytes
//   tcp:HOST:PORT      a connection the door makes, speaking telnet
//   unix:PATH          a connection the door makes to a UNIX-domain socket, raw
//   listen:[HOST:]PORT waits for one telnet caller
//   /dev/...           a serial port (any absolute device path)
//   none               no far end: no carrier
// stdio, fd, tcp, unix and listen take options after commas, in any order,
// each at most once: one of ",telnet" (the telnet layer, and the door starts
// the negotiation for character mode), ",telnet-quiet" (the telnet layer on
// a connection whose host has already negotiated, so the door sends no
// offer of its own) or ",raw" (none); and ",utf8" (the caller's terminal
// speaks UTF-8: code page 437 is translated both ways). A unix: path ends at
// the first comma; a device path takes no options (it may hold commas).
// A LOCAL run opens no far end whatever the settings say.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/hw/serial_far_end.h"

namespace line {

enum class far_end_kind { none, stdio, fd, tcp, unix_socket, listen, tty };

struct far_end_choice {
    far_end_kind kind = far_end_kind::none;
    int fd = -1;       // fd
    std::string host;  // tcp, listen (empty: every address)
    std::string port;  // tcp, listen
    std::string path;  // tty, unix_socket
    bool telnet = false;
    bool offer = false;  // with telnet: the door starts the negotiation
    bool utf8 = false;   // the caller's terminal speaks UTF-8
    std::string error;   // why the setting was not understood (kind is then none)
};

// Reads one setting; an empty text is the caller on standard input and
// output.
far_end_choice parse_far_end(std::string_view setting);

// Whether the run has a caller's line: a remote run (the start value), or
// not (a LOCAL run, or a command line the door refuses anyway).
void set_remote_run(bool remote);
bool remote_run();

// Whether, by the settings alone, the caller's line of some port of this run
// could be on descriptor fd (the same terminal, pipe or socket). A setting
// that is not understood counts as standard input and output.
bool may_be_caller_line(int fd);

// The far end for COM<com> (1..), made from KESTREL_COM<com>. nullptr is no
// far end. A setting that is wrong, or a far end that cannot be opened, is
// the sysop's configuration error: the reason, naming the setting, is left
// with the COM port (hw::report_far_end_fault) for the door to stop on.
// Tells the local screen where the caller's line turned out to be, and
// installs the signal handlers of line_signals.h.
std::unique_ptr<hw::serial_far_end> far_end_for(int com);

// For the door's start-up, before the local screen starts: whether the run
// is remote; makes far_end_for the factory the COM ports take their far
// ends from; installs the signal handlers at once, so that no signal ends
// the door before its files are written back; and lets the local screen and
// the signal handling tell the caller's line from the sysop's terminal.
// Tests leave it out and attach in-process pairs.
void install_far_end_factory(bool remote = true);

// Power-on state: a remote run, the controlling terminal the factory kept
// open closed. The COM ports forget the factory in their own reset.
void reset_line_select();

}  // namespace line
