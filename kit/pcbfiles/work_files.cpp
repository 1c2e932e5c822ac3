/*
 * Composes the door's work file names as text from the user record, the PCBoard configuration and
 * the environment, and keeps them in one shared state.
 */
#include "kit/pcbfiles/work_files.h"

#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/heap_strings.h"
#include "kit/support/texts.h"
#include "platform/dos/dos_system.h"

constinit work_files_state work_files;

void reset_work_files() {
    work_files = {};
}

// The scratch name is upper-cased before it is copied, so the mail name is identical to it.
void setup_door_files() {
    work_files.scratch_name = word_text(user.user_rec.ur_file_number);
    work_files.scratch_name += pcbdat_config.archive_ext;
    upper_case(work_files.scratch_name);
    work_files.mail_name = work_files.scratch_name;

    // An empty directory: the result file sits in the root of the current
    // drive.
    work_files.result_file_name = path_join("", "$DOOR.RES");

    // A CAPFILE value is taken as it stands, with no node number or extension added; otherwise
    // node "3" on a network gives DEBUG3.OUT.
    work_files.capture_name = dos::getenv("CAPFILE");
    if (!work_files.capture_name.empty()) return;
    work_files.capture_name = "DEBUG";
    if (pcbdat_config.network) work_files.capture_name += heap_view(pcbdat_config.node_number);
    work_files.capture_name += ".OUT";
}
