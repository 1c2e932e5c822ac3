#include "kit/console/sysop_utilities.h"

#include <string>
#include <string_view>

#include "kit/console/local_video.h"
#include "kit/display/display_file.h"
#include "kit/door/door_state.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/prompts.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_layer.h"
#include "kit/support/text_driver.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_names.h"
#include "platform/rt/heap.h"
#include "platform/rt/renew.h"
#include "platform/rt/stack.h"
#include "platform/rt/system.h"

constinit sysop_utilities_state feed;

namespace {

// Text for the sysop's eyes only: the console once the local video runs,
// the standard output before.
void local_write(std::string_view text) {
    rt::write(local_screen.local_console.mode == rt::text_mode::output ? local_screen.local_console
                                                                       : rt::std_files.std_output,
              text);
}

// The overlay manager's figures: buffer size, retry area, traps and loads.
// This program loads no overlays, so they never move from 0.
struct overlay_figures {
    std::uint32_t buffer_size = 0;
    std::uint32_t retry_size = 0;
    std::uint32_t traps = 0;
    std::uint32_t loads = 0;
};
constexpr overlay_figures overlays{};

}  // namespace

void reset_sysop_utilities() {
    // A feed still open gives its handle back.
    if (feed.input_file.mode != rt::text_mode::closed) rt::close(feed.input_file);
    rt::renew(feed);
}

void dos_shell() {
    full_window();
    clear_screen();
    newline();
    newline();
    log_message("Sysop exited to DOS at @SYSTIME@", true);
    com_flush();
    local_write("\r\nType EXIT to return to ");
    local_write(door.door_name);
    local_write("\r\n");
    // What the command processor did is its own business: a failure to run
    // it is not reported either.
    dos::exec(door.comspec_path, "");
    const std::uint16_t error = dos::change_directory(door.start_dir);
    if (error != 0) rt::run_error(error);
    clear_screen();
    output.line_count = 1;
    newline();
    newline();
    log_message("Sysop back from DOS at @SYSTIME@", true);
    newline();
    force_redraw();
}

void lock_out() {
    if (door.local_mode) return;
    user.user_rec.ur_security = 0;
    log_message("Automatic Lock-Out completed!", true);
    input.call_ended = true;
}

void dump_caller() {
    log_message("Automatic Disconnect Completed!", false);
    display_file("OSPDUMP");
    input.call_ended = true;
}

void input_from_file() {
    if (feed.input_file_active) {
        feed.input_file_active = false;
        if (feed.input_file.mode != rt::text_mode::closed) rt::close(feed.input_file);
        return;
    }
    newline();
    ask("Input from what file:", "(Enter)=none? ");
    // The caller sees the prompt and can type at it too; a name the caller
    // ended would feed a file of the caller's choosing back as echoed
    // answers. Only an answer the sysop ended with Enter is taken.
    if (input.last_key_remote) cmd.cmd_line.clear();
    if (cmd.cmd_line.empty()) return;
    if (dos_exists(cmd.cmd_line)) {
        assign_dos_text(feed.input_file, cmd.cmd_line);
        feed.input_file_active = try_open(feed.input_file, text_open::read);
    }
    cmd.cmd_line.clear();
}

void memory_report() {
    std::string line = "[A" + std::to_string(dos_maxavail());
    line += "/B" + std::to_string(overlays.buffer_size);
    line += "/R" + std::to_string(overlays.retry_size);
    line += "/T" + std::to_string(overlays.traps);
    line += "/L" + std::to_string(overlays.loads);
    line += "]" + std::to_string(rt::stack_position());
    line += "/" + std::to_string(rt::max_avail());
    line += "\r\n";
    local_write(line);
}
