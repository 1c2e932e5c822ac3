// Display files: sysop-written text files shown to the caller, in the best
// variant for the caller's graphics, language and security level. (The
// display engine joins this unit later.)
#pragma once

#include <cstdint>
#include <string_view>

// Shows a display file: mode 1 ordinary, 2 plain, 4 help. A missing file
// shows nothing and is no error.
void display_file(std::string_view name, std::uint8_t mode = 1);
