#include "kit/door/close_door.h"

#include <string_view>

#include "kit/console/sysop_keys.h"
#include "kit/display/display_file.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/door/file_copy.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/le_types.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/serial/com_port.h"
#include "kit/support/clocks.h"
#include "kit/support/door_log.h"
#include "kit/support/dos_layer.h"
#include "kit/support/texts.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/pstring.h"
#include "platform/rt/system.h"

constinit close_door_state door_exit;

namespace {

constexpr std::uint8_t ctrl_break_vector = 0x23;
constexpr std::uint8_t critical_error_vector = 0x24;

// The caller-log rule under the door's logoff and event lines.
constexpr std::string_view asterisks =
    "**************************************************************";
static_assert(asterisks.size() == 62);

// The error trap's link in the exit chain.
struct error_trap_state {
    // The exit routine that was at the head of the chain before the trap.
    rt::exit_routine saved_exit_proc = nullptr;
};
// Not reset with the door's state: while the trap heads the exit chain this
// is the rest of the chain, and install_error_trap sets it whenever it puts
// the trap there.
constinit error_trap_state error_trap;

// DOS's critical-error handler as the process found it: the run-time's
// start-up code had already put its own in place by the time the door runs.
const cpu::vector critical_error_at_start = dos::get_vector(critical_error_vector);

// Ctrl-C and Ctrl-Break end nothing.
void ignore_ctrl_break() {}

}  // namespace

void reset_close_door() {
    door_exit = {};
}

void install_error_trap() {
    dos::set_break_check(false);
    dos::set_vector(ctrl_break_vector, &ignore_ctrl_break);
    // A second call must not chain the trap to itself.
    if (rt::program.exit_proc != &runtime_error_trap) {
        error_trap.saved_exit_proc = rt::program.exit_proc;
        rt::program.exit_proc = &runtime_error_trap;
    }
    dos::set_vector(critical_error_vector, critical_error_at_start);
}

void runtime_error_trap() {
    // Unhooked before anything else: an error on the fatal path below ends
    // the program with the run-time's own message instead of looping.
    rt::program.exit_proc = error_trap.saved_exit_proc;
    if (rt::program.error_addr == 0) return;

    string255 text = "Runtime error: ";
    text += int_text(static_cast<std::int16_t>(rt::program.exit_code));
    text += " PC=";
    text += hex4(static_cast<std::uint16_t>(rt::program.error_addr >> 16));
    text += ':';
    text += hex4(static_cast<std::uint16_t>(rt::program.error_addr & 0xFFFF));
    rt::program.error_addr = 0;
    fatal_error(text);
}

void close_door() {
    // The carrier is looked at before each line end the door sends, so a
    // caller who hung up during the last line would otherwise be handed back
    // to PCBoard as still on line. What the door sent goes out first, and
    // the line is handed it: a hang-up during the last bytes shows only once
    // they have reached it.
    if (!door.local_arg) {
        com_flush();
        let_devices_catch_up();
        check_carrier();
    }
    if (input.call_ended) door_log_outcome(com_carrier() ? "call ended" : "carrier lost");
    if (!door.local_arg && input.call_ended) {
        log_off_caller();
        hang_up();
        if (door_exit.event_ran || pcbdat_config.off_hook_after_call) off_hook();
    }

    save_user_rec();

    if (door.local_arg) {
        status_line_close();
    } else if (input.call_ended) {
        blank_pcboard_sys();
    } else {
        save_pcboard_sys();
    }

    com_close();
    close_debug_log();
    rt::halt(0);
}

void log_off_caller() {
    bool quiet = !cmd.cmd_line.empty() && cmd.cmd_line[0] == 'Q';

    pstring<8> today = today_yymmdd();
    if (field_text(user.user_rec.ur_last_date) != today.view()) {
        set_field(user.user_rec.ur_last_date, today);
        user.user_rec.ur_minutes_today.set(0);
    }
    set_field(user.user_rec.ur_last_time, field_text(pcbsys.pcbsys_rec.ps_logon_time));

    int start = pcbsys.pcbsys_rec.ps_logon_minute.get();
    int now = minutes_now();
    int call_minutes = now - start + 1;
    if (now < start) {
        // Across midnight: the call counts whole, today only since 00:00.
        call_minutes += 1440;
        start = 0;
    }
    int today_minutes = now - start + 1;
    user.user_rec.ur_minutes_today.set(
        static_cast<std::int16_t>(user.user_rec.ur_minutes_today.get() + today_minutes -
                                  pcbsys.pcbsys_rec.ps_credit_minutes.get()));

    // Nothing pauses for More: from here on.
    output.line_count = -10000;

    if (!quiet) display_file(heap_view(pcbdat_config.logoff_file), 2);

    write_logoff_record(static_cast<std::int16_t>(call_minutes));

    if (check_event(0)) {
        log_message("Scheduled Event ran at @SYSTIME@", false);
        log_line(asterisks);
        move_file(path_join(door.system_dir, "EVENT.SYS"), path_join(door.system_dir, "EVENT.BAT"));
        door_exit.event_ran = true;
    }

    if (pcbsys.pcbsys_rec.ps_sysop_flag == 'X') {
        // PCBoard ends after this call when it finds ENDPCB.
        string255 name = door.system_dir;
        if (name.back() != '\\') name += '\\';
        name += "ENDPCB";
        std::int16_t handle = dos_create(name);
        if (handle != -1) dos_close(handle);
    }

    if (pcbdat_config.exit_after_call && pcbsys.pcbsys_rec.ps_sysop_flag == ' ')
        pcbsys.pcbsys_rec.ps_sysop_flag = 'X';

    carrier_watch.logoff_state = -77;
}

void write_logoff_record(std::int16_t minutes) {
    newline();
    log_message("Minutes Used: $5W$", true, {.param_5w = static_cast<std::uint16_t>(minutes)});
    newline();
    reset_colour();

    string255 line = "@SYSDATE@ (@SYSTIME@) ";
    if (pcbdat_config.network) line += "($NODE$)";
    line += " $NAME$ Off ";
    line += door.run_mode == 'G' ? "Automatically" : "Abnormally";
    log_line(line);
    log_line(asterisks);
}
