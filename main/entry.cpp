// KESTREL's entry: brings the layers up in their fixed order, none of them
// talking to the caller, then runs the door's main sequence, which always
// ends in close_door.
#include "kit/console/local_video.h"
#include "kit/door/close_door.h"
#include "kit/door/door_state.h"
#include "kit/door/open_door.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/clocks.h"
#include "kit/support/dos_layer.h"
#include "platform/dos/dos_system.h"

int main(int argc, char** argv) {
    // The run-time's own start (heap, standard input and output, the exit
    // chain) is in place before main; the command line is its last part.
    dos::set_arguments(argc, argv);
    video_init();
    init_debug_switch();
    init_dos_layer();
    init_utilities();
    kit_init();
    init_macro_data();
    init_output();

    open_door();
    door_name = "KESTREL";
    // TODO(#6): the ratio configuration's header is read here.
    newline();
    load_users_sys();
    // TODO(#6): the title line, the pause and the level table go here.
    close_door();
}
