// The names of the door's work files, fixed at door start so that macros and
// the debug log can refer to them: the door result file, the scratch and mail
// archive names and the capture file. No file is created here.
#pragma once

#include "platform/rt/pstring.h"

// The work files' names.
struct work_files_state {
    // "\$DOOR.RES" ($R$).
    pstring<50> result_file_name;
    // ur_file_number followed by archive_ext, upper-cased ($SCRATCH$, $MAIL$).
    pstring<50> scratch_name;
    pstring<50> mail_name;
    // CAPFILE, else "DEBUG" + the node number on a network system + ".OUT".
    pstring<50> capture_name;
};
extern work_files_state work_files;

// All four names empty.
void reset_work_files();
// Builds the names; runs after the PCBoard files are loaded and before the
// debug log is opened.
void setup_door_files();
