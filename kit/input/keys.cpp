#include "kit/input/keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "kit/console/chat.h"
#include "kit/console/local_video.h"
#include "kit/console/sysop_keys.h"
#include "kit/console/sysop_utilities.h"
#include "kit/door/door_state.h"
#include "kit/input/carrier.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/serial/com_port.h"
#include "kit/support/clocks.h"
#include "platform/hw/cpu.h"

constinit keys_state input;

namespace {

constexpr std::uint8_t enter = 13;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t del = 127;

// What the line editor sends: the erase of one character, the refusal of a
// control key (three Ctrl-X, then three characters wiped), and the refusal
// of a character past the maximum.
constexpr std::string_view erase_one = "\b \b";
constexpr std::string_view refused_key = "\x18\x18\x18\b\b\b   \b\b\b";
constexpr std::string_view line_full = "\x07\x18\b \b";

// A line ends at the local screen's last column.
constexpr int last_column = 80;

// The keyboard time-out clock restarts after this many seconds (a clock that
// jumped); a longer time-out restarts it at its own length instead, so that
// it still fires.
constexpr std::int32_t elapsed_restart_s = 9999;
// Time-outs longer than this many minutes are this long: 60 x minutes stays
// within 32 bits.
constexpr std::int32_t max_timeout_minutes = INT32_MAX / 60;
// The once-a-second work runs at these seconds past each minute of the wait
// (and the last 90 seconds of a time-out ring the bell then).
constexpr std::int32_t bell_window_s = 90;
constexpr std::int32_t chat_restart_s = 55;

// The codes a line takes with the all-characters option off.
constexpr std::array<bool, 256> typeable_codes = [] {
    std::array<bool, 256> t{};
    for (int c : {8, 9, 13, 27, 28, 29, 31}) t[c] = true;
    for (int c = 32; c <= 127; ++c) t[c] = true;
    for (int c = 169; c <= 223; ++c) t[c] = true;
    for (int c = 247; c <= 250; ++c) t[c] = true;
    return t;
}();

bool once_a_minute_second(std::int32_t elapsed) {
    const std::int32_t s = elapsed % 60;
    return s == 2 || s == 30 || s == 55 || s == 58;
}

// Ctrl-K from the main program: the serial interrupt changes the rings too.
void abort_from_keyboard() {
    const bool were_enabled = cpu::interrupts_enabled();
    cpu::disable_interrupts();
    abort_output();
    if (were_enabled) cpu::enable_interrupts();
}

// Type-ahead holds the sysop's keys (typed during output, or a macro key).
std::uint8_t take_type_ahead() {
    const auto key = static_cast<std::uint8_t>(output.type_ahead[0]);
    output.type_ahead.erase(0, 1);
    input.last_key_remote = false;
    return key;
}

// What the key wait keeps of the caller's line between keys.
struct line_keys_state {
    // The last key from the line was a CR.
    bool remote_cr = false;
};
constinit line_keys_state line_keys;

// Milliseconds until seconds_now moves on.
std::int32_t ms_to_next_second() {
    return 1000 - ms_now() % 1000;
}

std::uint8_t wait_for_key() {
    if (!output.type_ahead.empty()) return take_type_ahead();
    if (feed.input_file_active) {
        if (rt::eof(feed.input_file)) {
            rt::close(feed.input_file);
            feed.input_file_active = false;
        } else {
            const char c = rt::read_char(feed.input_file);
            input.last_key_remote = false;
            return static_cast<std::uint8_t>(c);
        }
    }

    com_flush();
    // A Ctrl-S typed while the door waits is a key, not a pause.
    serial.xoff_char = 0xFF;
    std::int32_t start = seconds_now();
    std::int32_t last_second = 0;
    const std::int32_t minutes = std::min(pcbdat_config.keyboard_timeout, max_timeout_minutes);
    const std::int32_t limit = minutes > 0 ? minutes * 60 : 0;
    const std::int32_t restart_above = std::max(elapsed_restart_s, limit);

    for (;;) {
        check_time_limit();
        if (input.call_ended) return key_call_ended;

        // A key that output caught while this wait ran (a bell, the status
        // line) comes before any typed after it.
        if (!output.type_ahead.empty()) return take_type_ahead();
        if (local_key_pressed()) {
            input.last_key_remote = false;
            const std::uint8_t key = local_read_key();
            if (key == 0) {
                poll_sysop_key();
                return key_none;
            }
            return key == key_call_ended ? key_none : key;
        }

        if (output.line_count >= 2000) return key_abort;

        if (!door.local_mode) {
            input.last_key_remote = true;
            if (!com_carrier()) {
                check_carrier();
                if (!com_carrier()) return key_call_ended;
            }
            if (com_char_ready()) {
                const std::uint8_t key = com_read_char();
                // A telnet client on a raw line ends its lines with CR NUL:
                // the NUL is part of the Enter, not a key of its own.
                const bool after_cr = line_keys.remote_cr;
                line_keys.remote_cr = key == enter;
                // The driver's own code for a dropped line; the next pass
                // finds the carrier gone.
                if (key != key_call_ended && !(after_cr && key == 0)) return key;
            }
        }

        std::int32_t elapsed = seconds_now() - start;
        if (elapsed < 0 || elapsed > restart_above) {
            // Midnight passed (or the clock jumped): the count starts again.
            elapsed = 0;
            start = seconds_now();
        }
        if (elapsed == last_second) {
            // Nothing more to do before the next second, unless a key, the
            // line or the sysop comes first.
            yield_for(ms_to_next_second());
        } else {
            if (limit > 0 && elapsed >= limit) {
                keyboard_expired();
                return key_call_ended;
            }
            if (once_a_minute_second(elapsed)) {
                status_line(0);
                if (elapsed >= chat_restart_s && chat.chat_active) start = seconds_now();
                if (limit > 0 && limit - elapsed < bell_window_s) beep();
            }
        }
        last_second = elapsed;
    }
}

}  // namespace

void reset_keys() {
    input = {};
    line_keys = {};
}

std::uint8_t get_key() {
    const char activity = input.activity_code;
    const std::uint8_t key = wait_for_key();
    set_activity(activity);
    return key;
}

bool typeable(std::uint8_t code) {
    return typeable_codes[code];
}

void filter_key(char& c) {
    if (pcbdat_config.allow_all_chars) return;
    if (!typeable(static_cast<std::uint8_t>(c))) c = 0;
}

void line_input(string255& buffer, int max_length, bool echo) {
    const string255 saved_prompt = output.current_line;
    local_screen.cursor_moved = false;
    const std::size_t max = static_cast<std::size_t>(std::clamp(max_length, 0, 255));

    // With echo off the typed text is never sent, not even when the line is
    // drawn again.
    auto show_buffer = [&] {
        reset_colour();
        if (echo) {
            output_raw(buffer);
        } else {
            output_raw(string255(std::string(buffer.size(), '.')));
        }
    };
    auto redraw = [&] {
        output.type_ahead.clear();
        output_char('\r');
        output_raw(saved_prompt);
        output.line_count = 1;
    };
    auto add = [&](char c) {
        filter_key(c);
        if (c == 0) return;
        if (buffer.size() >= max) {
            display_raw(line_full);
            return;
        }
        if (cursor_column() >= last_column) newline();
        buffer.push_back(c);
        output_char(echo ? c : '.');
    };

    if (output.line_count > 3000) redraw();
    output.line_count = 1;
    show_buffer();
    check_chat_request();

    std::uint8_t key = 0;
    do {
        disconnect_warning();
        if (output.line_count >= 2000) {
            redraw();
            show_buffer();
        }
        key = get_key();
        reset_colour();
        switch (key) {
            case enter:
            case line_feed:
            case key_none:
                break;
            case escape:
                while (!buffer.empty()) {
                    buffer.set_length(buffer.size() - 1);
                    display_raw(erase_one);
                }
                break;
            case tab:
                do {
                    add(' ');
                } while (buffer.size() < max && buffer.size() % 4 != 0);
                break;
            case backspace:
            case del:
                if (!buffer.empty()) {
                    buffer.set_length(buffer.size() - 1);
                    display_raw(erase_one);
                }
                break;
            case key_abort:
                abort_from_keyboard();
                break;
            case key_call_ended:
                check_carrier();
                buffer = "\xE3";
                return;
            default:
                if (key >= 32) {
                    add(static_cast<char>(key));
                } else {
                    display_raw(refused_key);
                }
                break;
        }
    } while (key != enter && !input.call_ended);

    // A call that ended during the line (a sysop's dump or lock-out, whose
    // key get_key used up) answers with the end-of-call code, as a dropped
    // line does.
    if (input.call_ended && key != enter) {
        buffer = "\xE3";
        return;
    }
    // The line as the screen has it: dots for what was typed unseen, so that
    // a later redraw of the line cannot show it either.
    output.current_line =
        saved_prompt + (echo ? buffer : string255(std::string(buffer.size(), '.')));
    local_screen.cursor_moved = false;
}

void get_line(string255& buffer, int max_length) {
    buffer.clear();
    line_input(buffer, max_length, true);
}

void set_activity(char code) {
    if (code == input.activity_code) return;
    input.activity_code = code;
    status_line(0);
}

void force_redraw() {
    output.type_ahead.clear();
    output.line_count = 2000;
}

void keyboard_expired() {
    newline();
    log_message("Keyboard Time Expired!", true);
    input.call_ended = true;
}
