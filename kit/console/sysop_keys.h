// The sysop's function keys and the status area below the caller window.
// (The key dispatcher and the status views join this unit later.)
#pragma once

// Frees the status rows and draws the status area, once at door start.
void status_line_open();
// Clears the status rows and gives the whole screen back, at door exit.
void status_line_close();
// Draws the status area in one of its views (0 is the caller view, which
// the key input refreshes while it waits).
void status_line(int view);
// Reads the scan code of an extended local key (its 0 has been read) and
// carries out the sysop function it stands for.
void poll_sysop_key();
