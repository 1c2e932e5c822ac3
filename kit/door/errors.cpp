#include "kit/door/errors.h"

#include <algorithm>
#include <string>

#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/input/keys.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/serial/com_port.h"
#include "kit/support/clocks.h"
#include "kit/support/door_log.h"
#include "kit/support/dos_layer.h"
#include "kit/support/text_driver.h"
#include "platform/rt/pstring.h"
#include "platform/rt/system.h"

constinit errors_state errors;

namespace {

constexpr std::string_view error_log_name = "$door.err";
constexpr int fatal_exit_code = 99;
// The pause after a fatal error, so that the sysop can read the screen
// before the BBS takes it back: 15 seconds, which a key ends.
constexpr std::int64_t pause_ms = 15000;
constexpr std::int64_t ms_per_day = 86400000;

// The fatal path's own guard.
struct fatal_state {
    // Set while the fatal path runs: a second fatal error raised from inside it
    // (a sysop key during its output, a failing caller log) must not start the
    // whole sequence again.
    bool fatal_busy = false;
};
constinit fatal_state fatal;

// The local console is the run-time's standard output, which the console
// unit takes over at start-up.
void console_text(std::string_view text) {
    rt::write(rt::std_files.std_output, text);
}
void console_line_end() {
    rt::writeln(rt::std_files.std_output);
}

// Appends the two lines of one fatal error to the error log. A log that
// cannot be opened is skipped; a failed write is a run-time error, as for
// any text file.
void append_error_log(std::string_view header, std::string_view message) {
    rt::text_file log;
    assign_dos_text(log, error_log_name);
    // An I/O error still pending from before must not keep the open from
    // happening.
    if (!try_open(log, text_open::append, true)) return;
    rt::write(log, header);
    rt::writeln(log);
    rt::write(log, " ");
    rt::write(log, message);
    rt::writeln(log);
    rt::close(log);
}

void fatal_pause() {
    console_text("(15 second delay) Press (Enter): \a\a");
    // A key ends the wait but stays in the keyboard buffer. One wait for the
    // rest of the pause: the line or a signal may end it sooner, and then the
    // rest is waited for again. The time waited is counted across midnight.
    std::int64_t waited = 0;
    std::int64_t before = ms_now();
    while (!local_key_pressed() && waited <= pause_ms) {
        yield_for(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(pause_ms - waited + 1, 1, 60000)));
        const std::int64_t now = ms_now();
        waited += (now - before + ms_per_day) % ms_per_day;
        before = now;
    }
}

}  // namespace

void reset_errors() {
    // The debug log's record is trace.h's; it is made a closed record here,
    // as this unit is the one that opens and closes it.
    reset_text_file(diag.debug_log);
    errors = {};
    fatal = {};
}

void door_error(std::string_view message, const message_params& params) {
    console_text("\a\a");
    console_line_end();
    string255 text("Error: ");
    text.append(message.substr(0, 128));
    fatal_error(text, params);
}

void fatal_error(std::string_view message, const message_params& params) {
    string255 text(message);
    set_message_params(params);
    expand_macros(text);
    string255 header("@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ");
    header.append(door.door_name);
    header.append(" ");
    header.append(door.kit_version);
    expand_macros(header);

    append_error_log(header, text);
    door_log_outcome("fatal: " + std::string(text.view()));
    if (fatal.fatal_busy) rt::halt(fatal_exit_code);
    fatal.fatal_busy = true;

    // The whole of it is for the sysop's log too, the caller's lines included.
    sysop_report_begin();
    newline();
    console_text(header);
    console_line_end();
    log_message(text, true);
    console_line_end();
    if (!door.local_mode) display_raw_line("Fatal Error!  Returning to system...");
    com_close();
    close_debug_log();
    fatal_pause();
    sysop_report_end();
    rt::halt(fatal_exit_code);
}

void cant_open(std::int16_t code) {
    door_error("[$5W$] Can't open: $3$",
               {.param_3 = dos_io.dos_file_name, .param_5w = static_cast<std::uint16_t>(code)});
}

void set_error_file(std::int16_t handle) {
    if (handle >= 2 && handle <= 10) dos_io.dos_file_name = dos_io.handle_names[handle - 2];
    macros.param_4 = dos_io.dos_file_name;
}

void count_input_error(std::int16_t limit) {
    if (limit <= 0) {
        errors.input_error_count = 0;
        return;
    }
    // Held at the top rather than wrapped, so that an endless run of errors
    // keeps reporting.
    if (errors.input_error_count < INT16_MAX) ++errors.input_error_count;
    if (errors.input_error_count < limit) return;
    newline();
    log_message("Excessive Input Errors!", true);
    input.call_ended = true;
}

void open_debug_log(std::string_view name) {
    // Opened twice, the first handle would be lost.
    if (diag.debug_log.mode != rt::text_mode::closed) rt::close(diag.debug_log);
    assign_dos_text(diag.debug_log, name);
    const bool opened = try_open(diag.debug_log, text_open::append, true);
    diag.debug_log_on = opened;
    diag.debug_mode = opened;
    // Never at a file that did not open.
    diag.trace_out = opened ? &diag.debug_log : &rt::std_files.std_output;
}

void close_debug_log() {
    if (!diag.debug_log_on) return;
    // open_door sets debug_log_on before it opens the log: there may be
    // nothing to close yet.
    if (diag.debug_log.mode != rt::text_mode::closed) rt::close(diag.debug_log);
    diag.debug_log_on = false;
    diag.debug_mode = false;
    if (diag.trace_out == &diag.debug_log) diag.trace_out = &rt::std_files.std_output;
}
