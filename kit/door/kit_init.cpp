#include "kit/door/kit_init.h"

#include <string>
#include <string_view>

#include "kit/console/chat.h"
#include "kit/console/sysop_keys.h"
#include "kit/console/sysop_utilities.h"
#include "kit/console/transcript.h"
#include "kit/door/close_door.h"
#include "kit/door/door_outcome.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/door/open_door.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/serial/com_port.h"
#include "kit/support/clocks.h"
#include "kit/support/door_log.h"
#include "kit/support/dos_layer.h"
#include "kit/support/readbas.h"
#include "kit/support/recfile.h"
#include "kit/support/text_driver.h"

namespace {

// The hook a door built on the kit sets before kit_init: wiring, so
// kit_init keeps it.
struct kit_init_state {
    program_reset_fn program_reset = nullptr;
};
constinit kit_init_state hooks;

}  // namespace

void kit_init() {
    // Where diagnostics go comes first: the resets below may report.
    init_debug_switch();
    reset_door_state();
    reset_close_door();

    // The units' start values, from the base up: the DOS layer (with
    // RETRY_COUNT), the clocks, the readers, the fatal path and the door log;
    // PCBOARD.SYS spaces with its console defaults (a LOCAL run keeps them),
    // the other records zero bytes; the serial driver, the output state with
    // no caller log, the message parameters; input and the sysop's console
    // (the local screen is video_init's, which has run). Then the program's.
    init_dos_layer();
    reset_text_driver();
    reset_clocks();
    reset_readbas();
    set_readbas_warning([](std::string_view text) { log_message(text, true); });
    reset_recfile();
    reset_errors();
    reset_door_log();
    reset_door_outcome();
    reset_transcript();
    set_door_log_who([] {
        return door_log_who{std::string(heap_view(pcbdat_config.node_number)),
                            std::string(door.caller_name.view()),
                            std::string(door.caller_first_name.view())};
    });
    reset_pcboard_sys();
    reset_user_rec();
    reset_users_sys();
    reset_pcboard_dat();
    reset_work_files();
    reset_com_port();
    set_com_line_fault([](std::string_view fault) { door_error("$3$", {.param_3 = fault}); });
    reset_output();
    set_line_end_check(check_carrier);
    reset_macros();
    reset_commands();
    reset_keys();
    reset_carrier();
    reset_time_limits();
    reset_chat();
    reset_sysop_utilities();
    reset_sysop_keys();
    if (hooks.program_reset != nullptr) hooks.program_reset();

    read_command_line();
    build_door_file_names();
    read_door_environment();
}

void set_program_reset(program_reset_fn reset) {
    hooks.program_reset = reset;
}
