// The names of the door's work files, fixed at door start so that macros and
// the debug log can refer to them: the door result file, the scratch and mail
// archive names and the capture file. No file is created here.
#pragma once

#include "platform/rt/pstring.h"

// "\$DOOR.RES" ($R$).
extern pstring<50> result_file_name;
// ur_file_number followed by archive_ext, upper-cased ($SCRATCH$, $MAIL$).
extern pstring<50> scratch_name;
extern pstring<50> mail_name;
// CAPFILE, else "DEBUG" + the node number on a network system + ".OUT".
extern pstring<50> capture_name;

// All four names empty.
void reset_work_files();
// Builds the names; runs after the PCBoard files are loaded and before the
// debug log is opened.
void setup_door_files();
