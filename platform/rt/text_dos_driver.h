// The run-time's own text-file driver, which assign() installs: straight
// onto the DOS file services, with no retries and no reports. An empty name
// is standard input (DOS handle 0) or output (handle 1, each write handed on
// at once); a disk file is read and written a buffer at a time, and opened
// for appending it loses its Ctrl-Z end mark to the new text. Each routine
// returns 0 or an I/O error code (a DOS error code for a failed open).
#pragma once

#include "platform/rt/textfile.h"

namespace rt {

int dos_driver_open(text_file& f);
int dos_driver_read(text_file& f);   // fills the buffer
int dos_driver_write(text_file& f);  // writes what the buffer holds
int dos_driver_close(text_file& f);  // leaves the standard devices open

}  // namespace rt
