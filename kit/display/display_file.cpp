#include "kit/display/display_file.h"

// TODO(#6): stand-in until the display-file engine lands; every display file
// counts as missing.
void display_file(std::string_view /*name*/, std::uint8_t /*mode*/) {}
