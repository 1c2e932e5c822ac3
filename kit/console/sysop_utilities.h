// The sysop's utilities behind the keys that do more than flip a switch:
// the DOS shell, the lock-out, the dump, keys fed from a file as if typed
// (the key input reads them while the feed is on), and the memory report.
#pragma once

#include "platform/rt/textfile.h"

// The key feed's state. Each field's initialiser is its start value; as the
// file's record points into itself, the reset builds the state anew in place
// (renew) rather than assigning it.
struct sysop_utilities_state {
    // Keys are being read from input_file; the key input closes the file and
    // clears the flag at its end.
    bool input_file_active = false;
    rt::text_file input_file;
};
extern sysop_utilities_state feed;

// No feed: the flag off and the file closed.
void reset_sysop_utilities();

// F5: the command processor on the sysop's terminal, then back to the call.
void dos_shell();
// F2: a remote caller's security becomes 0 and the call ends.
void lock_out();
// F8: OSPDUMP shown, the disconnect logged (not shown), the call ends.
void dump_caller();
// Alt-I: asks for a file whose keys are fed as typed; the same key again
// stops the feed.
void input_from_file();
// Alt-B: one line of memory figures on the local screen.
void memory_report();
