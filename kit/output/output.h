// The caller-output entry points.
#pragma once

#include <string_view>

// Shows an event on the local screen and writes it to the caller log.
void log_message(std::string_view text);
