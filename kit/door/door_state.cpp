#include "kit/door/door_state.h"

#include "kit/console/chat.h"
#include "kit/console/sysop_keys.h"
#include "kit/console/sysop_utilities.h"
#include "kit/console/transcript.h"
#include "kit/door/close_door.h"
#include "kit/door/door_outcome.h"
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

pstring<20> door_name = "Harrier";
pstring<37> kit_version;

pstring<50> config_path;
pstring<50> system_dir;
char run_mode = '-';
bool no_pause = false;
bool local_arg = false;
bool local_mode = true;
bool bios_serial = true;

pstring<50> start_dir;
pstring<50> home_dir;

pstring<8> caller_speed;
pstring<30> caller_name;
pstring<20> caller_first_name;
pstring<4> caller_language;
std::int16_t security_level = 0;
std::int16_t current_conference = 0;

pstring<50> door_bat_path;
pstring<50> door_nam_path;
pstring<50> pcboard_sys_path;
pstring<50> transfer_log_path;

pstring<50> comspec_path;
pstring<50> extuser_name;
pstring<50> confinfo_name;
pstring<128> pcb_options;

namespace {

program_reset_fn program_reset = nullptr;

// The door state's start values; the command line and the environment set
// the rest afterwards.
void reset_door_state() {
    door_name = "Harrier";
    kit_version = "3.40 of 04-01-91";
    config_path.clear();
    system_dir.clear();
    run_mode = '-';
    no_pause = false;
    local_arg = false;
    local_mode = true;
    bios_serial = true;
    start_dir.clear();
    home_dir.clear();
    caller_speed.clear();
    caller_name.clear();
    caller_first_name.clear();
    caller_language.clear();
    security_level = 0;
    current_conference = 0;
    door_bat_path.clear();
    door_nam_path.clear();
    pcboard_sys_path.clear();
    transfer_log_path.clear();
    comspec_path.clear();
    extuser_name.clear();
    confinfo_name.clear();
    pcb_options.clear();
    event_ran = false;
}

}  // namespace

void kit_init() {
    // Where diagnostics go comes first: the resets below may report.
    init_debug_switch();
    reset_door_state();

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
                            std::string(caller_name.view()), std::string(caller_first_name.view())};
    });
    reset_pcboard_sys();
    reset_user_rec();
    reset_users_sys();
    reset_pcboard_dat();
    reset_work_files();
    reset_com_port();
    set_com_line_fault([](std::string_view fault) {
        param_3 = fault;
        door_error("$3$");
    });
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
    if (program_reset != nullptr) program_reset();

    read_command_line();
    build_door_file_names();
    read_door_environment();
}

void set_program_reset(program_reset_fn reset) {
    program_reset = reset;
}
