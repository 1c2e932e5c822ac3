#include "kit/console/local_video.h"

#include <algorithm>
#include <string>

#include "kit/support/door_log.h"
#include "kit/support/text_driver.h"
#include "platform/bios/bios_video.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/hw/cpu.h"
#include "platform/hw/video_memory.h"
#include "platform/rt/renew.h"
#include "platform/screen/screen_lib.h"
#include "platform/screen/terminal.h"

constinit local_video_state local_screen;

namespace {

constexpr char esc = 27;
constexpr std::uint8_t ega_inactive_bit = 0x08;

// The screen library's device: each write hands its characters on at once.
int screen_output_write(rt::text_file& f) {
    const std::uint16_t count = std::min(f.buf_pos, f.buf_size);
    f.buf_pos = 0;
    if (count > 0 && f.buf_ptr != nullptr)
        video::write(std::string_view(reinterpret_cast<const char*>(f.buf_ptr), count));
    return 0;
}

// Opens f as an output device whose one routine writes, flushes and closes.
int open_device(rt::text_file& f, rt::text_driver routine) {
    f.mode = rt::text_mode::output;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.in_out_func = routine;
    f.flush_func = routine;
    f.close_func = routine;
    return 0;
}

void dos_console_write(const char* bytes, std::size_t count) {
    door_log_report(std::string_view(bytes, count));
    video::begin_local_report();
    console_write_text(std::string_view(bytes, count));
    video::end_local_report();
}

// A far end's word while the door waits on it: on the local screen as a
// report, and in the door log.
void far_end_note(std::string_view line) {
    std::string text(line);
    text += "\r\n";
    dos_console_write(text.data(), text.size());
}

// The standard output carries what the door shows the sysop alone (usage,
// DOS error reports, warnings): the door log keeps it as well.
int local_report_write(rt::text_file& f) {
    const std::uint16_t count = f.buf_ptr == nullptr ? 0 : std::min(f.buf_pos, f.buf_size);
    door_log_report(std::string_view(reinterpret_cast<const char*>(f.buf_ptr), count));
    video::begin_local_report();
    const int result = console_write(f);
    video::end_local_report();
    return result;
}

int screen_output_open(rt::text_file& f) {
    return open_device(f, screen_output_write);
}

int console_open(rt::text_file& f) {
    return open_device(f, console_write);
}

void start_sequence() {
    std::fill(std::begin(local_screen.ansi_params), std::end(local_screen.ansi_params),
              std::uint8_t(1));
    local_screen.ansi_param_count = 0;
    local_screen.ansi_value = 0;
    local_screen.ansi_has_digits = false;
    local_screen.in_escape = true;
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Parses from t[i] while a sequence is open; returns where it stopped.
std::size_t parse_sequence(std::string_view t, std::size_t i) {
    if (!local_screen.in_escape) return i;
    // The parser's state is kept in locals while the loop runs, and stored
    // before a command reads it or the text ends.
    std::uint16_t count = local_screen.ansi_param_count;
    std::uint8_t value = local_screen.ansi_value;
    bool digits = local_screen.ansi_has_digits;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            value = std::uint8_t(value * 10 + (c - '0'));
            digits = true;
        } else if (c == ';') {
            if (count < ansi_max_params) {
                ++count;
                if (digits) {
                    local_screen.ansi_params[count - 1] = value;
                    digits = false;
                }
                value = 0;
            }
        } else if (is_letter(c)) {
            if (count < ansi_max_params && digits) local_screen.ansi_params[count++] = value;
            local_screen.ansi_param_count = count;
            local_screen.ansi_value = value;
            local_screen.ansi_has_digits = digits;
            ansi_command(c);
            local_screen.in_escape = false;
            return i + 1;
        }
        // Anything else inside a sequence is passed over.
    }
    local_screen.ansi_param_count = count;
    local_screen.ansi_value = value;
    local_screen.ansi_has_digits = digits;
    return i;
}

}  // namespace

void video_init() {
    reset_local_video();
    // The screen itself is the platform's; a memory screen opened before
    // (tests) is kept.
    video::screen_startup();

    if (dos::getenv("PCB").find("/BIO") != std::string::npos || !dos::getenv("OVCRT").empty())
        local_screen.direct_video = false;
    video::set_direct_video(local_screen.direct_video);

    const std::uint8_t attr = video::text_attribute();
    local_screen.ansi_fg = attr & 7;
    local_screen.ansi_bg = (attr >> 4) & 7;

    if (local_screen.direct_video &&
        (bios::bios_data_byte(bios::bda_ega_information) & ega_inactive_bit) == 0) {
        // Character generator information: DL comes back as the last row
        // counted from 0. A BIOS without the call leaves DL as loaded, which
        // keeps window_bottom; a last row that leaves no caller window is
        // not taken either.
        cpu::registers r;
        r.ax = 0x1130;
        r.bx = 0;
        r.dx = std::uint8_t(local_screen.window_bottom + 1);
        bios::video_service(r);
        const std::uint8_t dl = std::uint8_t(r.dx);
        if (dl >= 2) local_screen.window_bottom = std::uint8_t(dl - 1);
    }

    full_window();

    // The standard output now goes through the parser too; what it held
    // before is dropped.
    rt::std_files.std_output.buf_pos = 0;
    rt::std_files.std_output.in_out_func = local_report_write;
    rt::std_files.std_output.flush_func = local_report_write;
    rt::std_files.std_output.open_func = console_open;

    // What DOS itself writes to the screen (handles 1 and 2: the run-time's
    // own error report) is the sysop's too.
    dos::set_console_writer(dos_console_write);
    video::set_sysop_note_writer(far_end_note);

    rt::assign_driver(local_screen.local_console, "", console_open);
    rt::rewrite(local_screen.local_console);
    // Room for a whole output text (255 bytes), which then reaches the
    // screen in one piece.
    static std::uint8_t console_buffer[256];
    rt::set_text_buf(local_screen.local_console, console_buffer, sizeof console_buffer);
    rt::assign_driver(local_screen.screen_output, "", screen_output_open);
    rt::rewrite(local_screen.screen_output);
}

void full_window() {
    video::set_window(1, 1, video::columns, local_screen.window_bottom + 2);
}

void caller_window(int row) {
    video::set_window(1, 1, video::columns, row);
}

void goto_xy(int column, int row) {
    video::goto_xy(std::max(column, 1), std::max(row, 1));
}

void ansi_goto(int column, int row) {
    goto_xy(column, row);
    local_screen.cursor_moved = true;
}

int cursor_column() {
    return video::where_x();
}

int cursor_row() {
    return video::where_y();
}

void clear_screen() {
    video::clear_window();
}

void clear_eol() {
    video::clear_to_eol();
}

void attr_highlight() {
    video::set_text_attribute(0x0F);
}

void attr_status() {
    video::set_text_attribute(0x70);
}

void attr_blink() {
    video::set_text_attribute(0xF0);
}

void save_text_attr() {
    local_screen.saved_attribute = video::text_attribute();
}

void restore_text_attr() {
    video::set_text_attribute(local_screen.saved_attribute);
}

void bios_cursor(int column, int row) {
    cpu::registers r;
    r.ax = 0x0200;
    r.bx = 0;  // page 0
    r.dx = std::uint16_t(std::uint8_t(row - 1) << 8 | std::uint8_t(column - 1));
    bios::video_service(r);
}

void hide_cursor() {
    bios_cursor(1, local_screen.window_bottom + 3);
}

bool pause_local_text_sink() {
    return !video::pause_screen_copies(true);
}

void resume_local_text_sink(bool was_on) {
    if (was_on) video::pause_screen_copies(false);
}

void sysop_report_begin() {
    video::begin_local_report();
}

void sysop_report_end() {
    video::end_local_report();
}

bool local_key_pressed() {
    return video::key_pressed();
}

std::uint8_t local_read_key() {
    return video::read_key();
}

int console_write(rt::text_file& f) {
    const std::uint16_t count = f.buf_ptr == nullptr ? 0 : std::min(f.buf_pos, f.buf_size);
    f.buf_pos = 0;
    console_write_text(std::string_view(reinterpret_cast<const char*>(f.buf_ptr), count));
    return 0;
}

void console_write_text(std::string_view t) {
    if (t.empty()) return;
    std::size_t i = local_screen.in_escape ? parse_sequence(t, 0) : 0;
    while (i < t.size()) {
        // The runs between sequences are short: a plain loop finds the next
        // ESC sooner than a library search.
        std::size_t e = i;
        while (e < t.size() && t[e] != esc) ++e;
        if (e == t.size()) {
            video::write(t.substr(i));
            return;
        }
        video::write(t.substr(i, e - i));
        start_sequence();
        // The character after ESC (the "[") is skipped, whatever it is.
        i = parse_sequence(t, std::min(e + 2, t.size()));
    }
}

void ansi_command(char letter) {
    const int p1 = local_screen.ansi_params[0];
    const int p2 = local_screen.ansi_params[1];
    switch (letter) {
        case 'A':
            ansi_goto(cursor_column(), cursor_row() - p1);
            break;
        case 'B':
            ansi_goto(cursor_column(), cursor_row() + p1);
            break;
        case 'C':
            ansi_goto(cursor_column() + p1, cursor_row());
            break;
        case 'D':
            ansi_goto(cursor_column() - p1, cursor_row());
            break;
        case 'H':
        case 'f':
            ansi_goto(p2, p1);
            break;
        case 'J':
            clear_screen();
            break;
        case 'K':
            clear_eol();
            break;
        case 'm':
            ansi_attributes();
            break;
        case 's':
            local_screen.saved_cursor = {std::uint8_t(cursor_column()), std::uint8_t(cursor_row())};
            break;
        case 'u':
            ansi_goto(local_screen.saved_cursor.column, local_screen.saved_cursor.row);
            break;
        default:
            break;
    }
}

void ansi_attributes() {
    const std::uint8_t current = video::text_attribute();
    bool bold = (current & 0x08) != 0;
    bool blink = (current & 0x80) != 0;
    const int count = std::min<int>(local_screen.ansi_param_count, ansi_max_params);
    for (int i = 0; i < count; ++i) {
        const int p = local_screen.ansi_params[i];
        if (p == 0) {
            local_screen.ansi_fg = 7;
            local_screen.ansi_bg = 0;
            bold = false;
            blink = false;
        } else if (p == 1) {
            bold = true;
        } else if (p == 5) {
            blink = true;
        } else if (p >= 30 && p <= 37) {
            local_screen.ansi_fg = ansi_colour_map[p - 30];
        } else if (p >= 40 && p <= 47) {
            local_screen.ansi_bg = ansi_colour_map[p - 40];
        }
    }
    std::uint8_t attr = std::uint8_t(local_screen.ansi_fg + 16 * local_screen.ansi_bg);
    // On the monochrome adapter a background can only be reverse video,
    // which wants a black foreground.
    if (local_screen.ansi_bg != 0 && bios::get_video_mode().mode == video::mode_mono_text)
        attr &= 0xF0;
    if (bold) attr |= 0x08;
    if (blink) attr |= 0x80;
    video::set_text_attribute(attr);
}

void reset_local_video() {
    rt::renew(local_screen);
}
