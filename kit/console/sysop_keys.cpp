#include "kit/console/sysop_keys.h"

#include "kit/console/local_video.h"

// TODO(stand-in): until the status line lands, there is no status area to
// draw.
void status_line_open() {}

// TODO(stand-in): until the status line lands, there is no status area to
// clear.
void status_line_close() {}

// TODO(stand-in): until the sysop keys land, the scan code is read and the
// key does nothing.
void poll_sysop_key() {
    local_read_key();
}
