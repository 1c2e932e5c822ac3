#include "kit/console/sysop_keys.h"

#include "kit/console/local_video.h"

// TODO(#11): until the status line lands, there is no status area to
// draw.
void status_line_open() {}

// TODO(#11): until the status line lands, there is no status area to
// clear.
void status_line_close() {}

// TODO(#11): until the sysop keys land, the scan code is read and the
// key does nothing.
void poll_sysop_key() {
    local_read_key();
}

// TODO(#11): until the status line has its views, there is nothing to draw.
void status_line(int) {}
