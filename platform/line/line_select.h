// The far end of each COM port, chosen by KESTREL_COM<n>:
//   stdio              the caller on standard input and output
//   fd:N               an inherited socket or pipe, raw bytes
//   tcp:HOST:PORT      a connection the door makes, speaking telnet
//   listen:[HOST:]PORT waits for one telnet caller
//   /dev/...           a serial port (any absolute device path)
//   none               no far end: no carrier
// stdio, fd, tcp and listen take ",telnet" or ",raw" after them. With no
// setting a port has standard input and output when standard input is not a
// terminal, and no far end otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/hw/serial_far_end.h"

namespace line {

enum class far_end_kind { none, stdio, fd, tcp, listen, tty };

struct far_end_choice {
    far_end_kind kind = far_end_kind::none;
    int fd = -1;       // fd
    std::string host;  // tcp, listen (empty: every address)
    std::string port;  // tcp, listen
    std::string path;  // tty
    bool telnet = false;
    std::string error;  // why the setting was not understood (kind is then none)
};

// Reads one setting; an empty text is the default for the given terminal.
far_end_choice parse_far_end(std::string_view setting, bool stdin_is_terminal);

// The far end for COM<com> (1..), made from KESTREL_COM<com>. nullptr is no
// far end: a setting that is wrong or cannot be opened says why on standard
// error. Installs the signal handlers of line_signals.h.
std::unique_ptr<hw::serial_far_end> far_end_for(int com);

// For the door's start-up: makes far_end_for the factory the COM ports take
// their far ends from, and installs the signal handlers at once, so that no
// signal ends the door before its files are written back. Tests leave it out
// and attach in-process pairs.
void install_far_end_factory();

}  // namespace line
