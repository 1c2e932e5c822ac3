// The sysop's utilities that reach into the call: keys fed from a file as if
// typed (the key input reads them while the feed is on). (The shell, the
// lock-out, the dump and the memory report join this unit with the sysop's
// console.)
#pragma once

#include "platform/rt/textfile.h"

// Keys are being read from input_file; the key input closes the file and
// clears the flag at its end.
extern bool input_file_active;
extern rt::text_file input_file;

// No feed: the flag off and the file closed.
void reset_sysop_utilities();
