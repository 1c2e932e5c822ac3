// A TCP connection the door makes itself (tcp:HOST:PORT), with the telnet
// layer unless the setting asks for raw bytes (a host that has handled
// telnet already).
#pragma once

#include <memory>
#include <string>

#include "platform/line/line_fd.h"

namespace line {

// Connects to host:port; nullptr with the reason in error when it fails.
std::unique_ptr<fd_far_end> connect_tcp(const std::string& host, const std::string& port,
                                        fd_far_end::options opt, std::string& error);

}  // namespace line
