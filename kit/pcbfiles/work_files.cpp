/*
 * Fills the four global names from the USERS record, the PCBOARD.DAT settings and the environment,
 * so both files must be loaded first.
 */
#include "kit/pcbfiles/work_files.h"

#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/heap_strings.h"
#include "kit/support/texts.h"
#include "platform/dos/dos_system.h"

pstring<50> result_file_name;
pstring<50> scratch_name;
pstring<50> mail_name;
pstring<50> capture_name;

void reset_work_files() {
    result_file_name.clear();
    scratch_name.clear();
    mail_name.clear();
    capture_name.clear();
}

void setup_door_files() {
    scratch_name = word_text(user_rec.ur_file_number);
    scratch_name += pcbdat_config.archive_ext;
    upper_case(scratch_name);
    mail_name = scratch_name;

    // An empty directory: the result file sits in the root of the current
    // drive.
    result_file_name = path_join("", "$DOOR.RES");

    // A name in CAPFILE is used as it stands. Without one, node number 3 on a network gives
    // DEBUG3.OUT, which keeps the nodes' files apart, and other systems get DEBUG.OUT.
    capture_name = dos::getenv("CAPFILE");
    if (!capture_name.empty()) return;
    capture_name = "DEBUG";
    if (pcbdat_config.network) capture_name += heap_view(pcbdat_config.node_number);
    capture_name += ".OUT";
}
