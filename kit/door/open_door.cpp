/*
 * Turns the command line, the environment and PCBoard's files into the state the door runs on. The
 * command-line step comes first, because the file names and the default transfer log are joined to
 * system_dir. open_door then takes one of two paths: a LOCAL run fills the PCBOARD.SYS record by
 * hand, a remote run loads it and picks the serial back end. Both hand PCBOARD.DAT's values on
 * before the port, the status line and the work files are opened.
 */
#include "kit/door/open_door.h"

#include <string>
#include <utility>

#include "kit/console/local_video.h"
#include "kit/console/sysop_keys.h"
#include "kit/door/close_door.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/serial/com_port.h"
#include "kit/support/clocks.h"
#include "kit/support/readbas.h"
#include "kit/support/text_driver.h"
#include "kit/support/texts.h"
#include "kit/support/trace.h"
#include "platform/dos/dos_claim.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/textfile.h"

void read_command_line() {
    door.config_path = dos::param_str(1);
    door.system_dir = dos::param_str(2);
    // PCBoard hands the root as "C:\"; the joins below add the backslash.
    if (door.system_dir.size() == 3) door.system_dir.set_length(2);
    string255 mode(dos::param_str(3));
    // "-G" gives run mode '-' and no_pause true, while "-GX" gives '-' and false. LOCAL as the
    // third argument gives 'L' here, which setup_local_mode later replaces with 'K'. Without a
    // third argument both fields keep their reset values.
    if (!mode.empty()) {
        door.run_mode = mode[0];
        door.no_pause = mode.size() == 2 && mode[1] == 'G';
    }
}

void build_door_file_names() {
    door.door_bat_path = path_join(door.system_dir, "$DOOR.BAT");
    door.door_nam_path = path_join(door.system_dir, "$DOOR.NAM");
    door.pcboard_sys_path = path_join(door.system_dir, "PCBOARD.SYS");
}

void read_door_environment() {
    door.transfer_log_path = dos::getenv("DSZLOG");
    if (door.transfer_log_path.empty())
        door.transfer_log_path = path_join(door.system_dir, "$DOOR.LOG");
    door.comspec_path = dos::getenv("COMSPEC");
    door.extuser_name = dos::getenv("EXTUSER");
    if (door.extuser_name.empty()) door.extuser_name = "EXTUSER";
    door.confinfo_name = dos::getenv("CONFINFO");
    if (door.confinfo_name.empty()) door.confinfo_name = "CONFINFO";
    door.pcb_options = dos::getenv("PCB");
    upper_case(door.pcb_options);
}

// Reads the arguments afresh, since door.local_arg is not set until open_door runs. The comparison
// is exact, so "local" in small letters counts as a remote run.
bool remote_run_requested() {
    const int count = dos::param_count();
    return count >= 2 && dos::param_str(count) != "LOCAL";
}

void write_usage() {
    rt::writeln(rt::std_files.std_output);
    rt::write(rt::std_files.std_output, "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]");
    rt::writeln(rt::std_files.std_output);
    rt::write(rt::std_files.std_output, "Example: osprey osprey.cnf c:\\pcb2 LOCAL");
    rt::writeln(rt::std_files.std_output);
}

void claim_node() {
    // The node is its system directory as the command line names it.
    const std::string dir = dos::param_str(2);
    // A shared node does not stop the run: it only brings the warning, and any other result of the
    // claim passes silently.
    if (dos::claim_directory(dir) != dos::claim_result::shared) return;
    sysop_line("Warning: the door is already running on this node (SYSTEM_DIR " + dir +
               "): the run that ends last writes the node's files");
}

void take_pcboard_dat_settings() {
    pcb::pcbdat_config& c = pcbdat_config;
    serial.com_port = c.com_port;
    serial.ignore_cts = c.ignore_cts;
    // ps_graphics must hold this run's value by now, so the PCBOARD.SYS record is filled before
    // this function is called.
    serial.seven_bit = pcbsys.pcbsys_rec.ps_graphics == '7';
    output.colour_words[0] = c.default_colour;
    output.printer_number = c.printer_number;
    // Taken over, not copied: the heap holds one caller log name, as when
    // the reader stored it there itself.
    free_str(output.caller_log_name);
    // The exchange leaves nullptr in pcbdat_config, so the name has one owner. A second call
    // without a fresh load would free the name and leave none.
    output.caller_log_name = std::exchange(c.caller_log_name, nullptr);
}

bool open_door() {
    door.door_name = "Osprey";
    install_error_trap();

    int count = dos::param_count();
    if (count < 2) {
        write_usage();
        // The fatal path does not return, so the code below can count on two arguments or more.
        door_error(" Invalid command parameters");
    }
    door.local_arg = dos::param_str(count) == "LOCAL";
    claim_node();

    if (door.local_arg) {
        setup_local_mode();
    } else {
        load_pcboard_sys();
        load_pcboard_dat();
        take_pcboard_dat_settings();
        select_comm_driver();
        load_user_rec();
    }

    attr_highlight();
    com_open();
    check_carrier();
    status_line_open();

    // start_dir comes from setup_local_mode or select_comm_driver, so this must follow both
    // branches.
    door.home_dir = door.start_dir;
    setup_door_files();

    diag.debug_log_on = diag.debug_mode;
    if (diag.debug_log_on) open_debug_log(work_files.capture_name);

    cmd.cmd_line.clear();
    cmd.cmd_word.clear();

    // open_debug_log clears debug_log_on when the log could not be opened.
    if (diag.debug_log_on) {
        string255 line = today_mmddyy();
        line += ' ';
        line += now_hhmm();
        line += " (";
        line += door.caller_speed;
        line += ") ";
        line += door.caller_name;
        rt::write(diag.debug_log, line);
        rt::writeln(diag.debug_log);
    }

    return check_event(1);
}

void setup_local_mode() {
    door.run_mode = 'K';
    door.start_dir = dos::current_directory();
    door.caller_speed = "Local";
    door.caller_first_name = "SYSOP";

    set_field(pcbsys.pcbsys_rec.ps_logon_time, now_hhmm().view().substr(0, 5));
    set_field(pcbsys.pcbsys_rec.ps_alarm, "-1");
    // Must be set before load_user_rec below, as it selects the sysop's record.
    pcbsys.pcbsys_rec.ps_user_record.set(1);
    pcbsys.pcbsys_rec.ps_credit_minutes.set(0);
    pcbsys.pcbsys_rec.ps_logon_minute.set(minutes_now());
    pcbsys.pcbsys_rec.ps_time_allowed.set(120);
    pcbsys.pcbsys_rec.ps_conf_minutes.set(0);
    pcbsys.pcbsys_rec.ps_extra_minutes.set(0);
    pcbsys.pcbsys_rec.ps_exit_conference = 0;
    pcbsys.pcbsys_rec.ps_graphics = 'N';
    output.ansi_mode = false;

    load_pcboard_dat();
    take_pcboard_dat_settings();
    load_user_rec();

    // local_graphics is known only once PCBOARD.DAT is loaded, so the run starts as plain 'N' and
    // is raised to 'Y' here. seven_bit was settled earlier from the 'N' and stays false.
    if (pcbdat_config.local_graphics) {
        output.ansi_mode = true;
        pcbsys.pcbsys_rec.ps_graphics = 'Y';
    }
}

namespace {

// The hook a door built on the kit sets before kit_init: wiring, so no reset
// clears it.
struct open_door_hooks {
    // The door's own opener of its configuration file, when it has one.
    config_opener door_config_opener = nullptr;
};
constinit open_door_hooks opener_hook;

}  // namespace

// Must be called before open_door to have an effect, as select_comm_driver looks at the hook
// there; a LOCAL run never does.
void set_config_opener(config_opener opener) {
    opener_hook.door_config_opener = opener;
}

void select_comm_driver() {
    // Set ahead of the NONE return, because open_door copies it to home_dir whether or not there
    // is a configuration file.
    door.start_dir = dos::current_directory();
    door.bios_serial = true;
    if (door.config_path == "NONE") return;

    rt::text_file config;
    string255 line;
    // The open is checked here, not by the run-time: a missing file is the
    // door's own fatal error, with the file's name.
    if (opener_hook.door_config_opener != nullptr) {
        readbas.last_open_ok = opener_hook.door_config_opener(line);
    } else {
        assign_dos_text(config, door.config_path);
        readbas.last_open_ok = try_open(config, text_open::read);
    }
    // Both ways of opening leave their result in last_open_ok, so one test serves them. The hint
    // goes first because cant_open ends the run.
    if (!readbas.last_open_ok) {
        hint_unopened_config();
        cant_open(code_config_file);
    }

    if (opener_hook.door_config_opener == nullptr) {
        rt::read(config, line);
        rt::close(config);
    }
    upper_case(line);
    // A caller at the console (PCBOARD.SYS says "Local") needs no UART.
    if (!door.local_mode && !line.empty() && (line[0] == 'I' || line[0] == 'H'))
        door.bios_serial = false;
}

void hint_unopened_config() {
    sysop_line("the ratio configuration " + std::string(door.config_path.view()) +
               " cannot be opened: check CONFIG_FILE, the door's first argument");
}
