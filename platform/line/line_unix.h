// unix:PATH: a connection the door makes to a UNIX-domain stream socket on
// which a BBS host waits for it. The host has handled telnet already, so the
// bytes are raw unless the setting asks for the telnet layer. Otherwise as a
// tcp: connection: carrier is the connection.
#pragma once

#include <memory>
#include <string>

#include "platform/line/line_fd.h"

namespace line {

// Connects to the socket at path; nullptr with the reason in error when it
// fails (no such path, nobody listening, a path too long for a socket).
std::unique_ptr<fd_far_end> connect_unix(const std::string& path, fd_far_end::options opt,
                                         std::string& error);

}  // namespace line
