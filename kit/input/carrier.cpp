#include "kit/input/carrier.h"

#include <cstdint>
#include <string_view>

#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/input/keys.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/serial/com_port.h"
#include "kit/support/clocks.h"
#include "kit/support/texts.h"

constinit carrier_state carrier_watch;

namespace {

// The carrier check's own guard.
struct carrier_check_state {
    // A check is running: a carrier loss reported from inside its own report
    // (the line end's check) does nothing.
    bool busy = false;
};
constinit carrier_check_state carrier_check;

constexpr std::int16_t logoff_written = -77;
// A modem that says nothing for this long has said all it will.
constexpr std::int32_t modem_silence_s = 5;
// A modem that never stops talking (or only echoes) is given up on after
// this many lines, so that the door still writes its files back.
constexpr int max_modem_lines = 20;

rt::text_file& console_device() {
    return local_screen.local_console.mode == rt::text_mode::output ? local_screen.local_console
                                                                    : rt::std_files.std_output;
}

// Writes to the local screen alone (the console once the local video runs).
void console_write(std::string_view text) {
    rt::write(console_device(), text);
}

bool starts_with(std::string_view text, char c) {
    return !text.empty() && text[0] == c;
}

}  // namespace

void reset_carrier() {
    carrier_watch = {};
    carrier_check = {};
}

void check_carrier() {
    if (carrier_check.busy || door.local_mode || com_carrier()) return;
    carrier_check.busy = true;
    if (!input.call_ended && carrier_watch.logoff_state != logoff_written) {
        // A line that drops for less than a second still ends the call,
        // but only a loss that lasts is reported. Only a modem's carrier
        // comes back; any other line that has gone stays gone.
        if (com_modem_line()) delay_ms(1000);
        if (!com_carrier() && (door.run_mode == '-' || door.run_mode == 'N')) {
            newline();
            log_message("Carrier Lost ...", true);
        }
    }
    input.call_ended = true;
    carrier_check.busy = false;
}

void hang_up() {
    com_flush();
    // A socket, a pipe or a terminal has taken what was sent and hangs up at
    // once; a host that ends the call sends SIGKILL a few seconds later.
    if (!com_modem_line()) {
        com_lower_dtr();
        return;
    }
    const std::string_view connect(pcbsys.pcbsys_rec.ps_connect_speed,
                                   sizeof pcbsys.pcbsys_rec.ps_connect_speed);
    const std::string_view port(pcbsys.pcbsys_rec.ps_port_speed,
                                sizeof pcbsys.pcbsys_rec.ps_port_speed);
    // A modem that connected slower than its port speed buffers: give it time
    // to send what it holds before the line drops.
    delay_ms(!door.local_mode && connect != port ? 5000 : 500);
    com_lower_dtr();
    delay_ms(500);
}

string255 modem_response() {
    com_flush();
    const std::int32_t start = seconds_now();
    string255 partial;
    string255 response;
    while (response.empty()) {
        const std::int32_t now = seconds_now();
        if (now - start > modem_silence_s || now < start) {
            response = "?";
        } else if (com_char_ready()) {
            const std::uint8_t c = com_read_char();
            if (c >= 32 && c <= 126) {
                partial.push_back(static_cast<char>(c));
            } else if (c == 10 && partial.size() >= 2) {
                response = partial;
                partial.clear();
            }
        } else {
            yield_slice();
        }
    }
    return response;
}

void off_hook() {
    // Only a modem has a hook to take off and answers the command.
    if (serial.com_port == 0 || door.local_mode || !com_modem_line()) return;
    console_write("Going Off-Hook ...");
    com_raise_dtr();
    for (int attempt = 1;; ++attempt) {
        if (com_char_ready()) modem_response();
        if (com_carrier()) {
            com_lower_dtr();
            delay_ms(500);
            com_raise_dtr();
            delay_ms(200);
        }
        // Whatever the modem still has to say comes out before the command.
        com_write("\r");
        for (int line = 0; line < max_modem_lines; ++line) {
            if (starts_with(modem_response(), '?')) break;
        }
        string255 command(heap_view(pcbdat_config.off_hook_command));
        command.push_back('\r');
        com_write(command);
        // Skips the modem's echo of the command.
        string255 response = "?";
        for (int line = 0; line < max_modem_lines; ++line) {
            response = modem_response();
            if (!starts_with(response, 'A')) break;
            response = "?";
        }
        console_write(response);
        console_write(" ");
        if (response == "OK" || starts_with(response, '?') || attempt > 5) break;
    }
    rt::writeln(console_device());
}
