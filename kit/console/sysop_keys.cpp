/*
 * Carries out the local sysop's extended keys and paints the two rows below the caller window. A
 * scan code goes through poll_sysop_key to sysop_key, which first performs the action and then
 * calls status_line, so the redrawn rows show what the key has just changed. status_line borrows
 * the whole screen, lets one of the view functions write through put, and hands window, cursor and
 * colour back. The views read the shared door, user and PCBOARD.SYS records, and status_area
 * remembers the view and page between calls. Video must be initialised first, because put drops
 * its text while screen_output is not open.
 */
#include "kit/console/sysop_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "kit/console/chat.h"
#include "kit/console/local_video.h"
#include "kit/console/sysop_utilities.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/carrier.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/support/heap_strings.h"
#include "kit/support/reals.h"
#include "kit/support/texts.h"

// Not constinit: a pstring is not built from a text at compile time, so the
// ruler is set before main; no other static initialiser reads it.
sysop_keys_state status_area;

namespace {

// Tied to the ruler's size: 6 leading characters plus 70 cells make the 76 of area_ruler_start, so
// the last cell, i = 69, lands on index 75. Changing one means changing the other.
constexpr int areas_per_page = 70;

// The keys, by scan code.
namespace scan {
constexpr std::uint8_t f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f7 = 0x41, f8 = 0x42, f9 = 0x43,
                       f10 = 0x44;
constexpr std::uint8_t up = 0x48, down = 0x50, home = 0x47, page_up = 0x49, page_down = 0x51;
constexpr std::uint8_t alt_b = 0x30, alt_f = 0x21, alt_i = 0x17, alt_m = 0x32, alt_n = 0x31,
                       alt_p = 0x19, alt_x = 0x2D;
// The ten shifted keys have consecutive codes, which lets sysop_key test them as a range and
// compute the macro number.
constexpr std::uint8_t shift_f1 = 0x54, shift_f10 = 0x5D;
}  // namespace scan

// The second row of the help view, as it always was (79 characters).
constexpr std::string_view help_row_2 =
    "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ";
static_assert(help_row_2.size() == 79);

// A macro key's text is at most this long.
constexpr std::size_t macro_max = 128;

// The first character is enough, because toggle_switch writes '-' only for on and a space for off.
bool switch_on(const char (&field)[2]) {
    return field[0] == '-';
}

// Record fields carry no terminating NUL, so the length comes from the array type. Padding is
// therefore shown as well, and the view is valid only as long as the record it points into.
template <std::size_t N>
std::string_view field_view(const char (&field)[N]) {
    return {field, N};
}

// The status texts go to the screen alone: plain text at the cursor, not
// through the caller's ANSI parser (a sequence the caller's output left
// open must not swallow them), and not to the local-only text sink, which
// is for reports, not for a redrawn status area.
void put(std::string_view text) {
    if (local_screen.screen_output.mode != rt::text_mode::output) return;
    rt::write(local_screen.screen_output, text);
    // pad_to measures the cursor right after a put, so the text must have reached the screen by
    // then, not wait in the buffer.
    rt::flush(local_screen.screen_output);
}

void put_number(std::int32_t n) {
    put(long_text(n));
}

// A byte count of the USERS record in whole K, as kbytes_text shows it, but
// a count beyond 32 bits (2 GB) is shown too instead of stopping the door
// on a run-time error: the status area only shows it.
void put_kbytes(const basic_double& d) {
    const double bytes = double_to_real(d).to_double();
    // The open bounds admit what still fits 32 bits once the fraction is cut: -2147483648.5
    // becomes -2147483648. A NaN fails both comparisons and takes the other branch. There,
    // 3221225472 bytes shows as "3145728k".
    if (bytes > -2147483649.0 && bytes < 2147483648.0) {
        put(kbytes_text(d));
    } else {
        // Whole K toward zero. A double of 2^52 or more is whole already;
        // below that the conversion cuts the fraction (without a call into
        // the maths library, which the program does not load).
        const double k = bytes / 1024;
        const double whole = std::fabs(k) < 4503599627370496.0 ? double(std::int64_t(k)) : k;
        char text[32];
        std::snprintf(text, sizeof text, "%.0fk", whole);
        put(text);
    }
}

// Meant for the step from the first status row to the second; on the second, which is the last
// screen row, the line feed would scroll the whole screen.
void new_row() {
    put("\r\n");
}

// Spaces up to column c, or back to it when the cursor is beyond it.
void pad_to(int c) {
    // Columns are 1-based, and c is where the next character goes: from column 75, pad_to(79)
    // writes four spaces. Stepping back erases nothing; the next text simply overwrites what
    // stands there.
    const int column = cursor_column();
    if (column > c) {
        goto_xy(c, cursor_row());
        return;
    }
    if (column < c) put(std::string(static_cast<std::size_t>(c - column), ' '));
}

// Leaves the status colour set when it has shown a node number; otherwise it relies on the caller
// having set it.
void node_prefix() {
    if (pcbdat_config.network) {
        attr_highlight();
        put(heap_view(pcbdat_config.node_number));
        attr_status();
    }
    put(" ");
}

void caller_view() {
    node_prefix();
    put("(");
    put(door.caller_speed);
    if (switch_on(pcbsys.pcbsys_rec.ps_error_corrected)) put("E");
    put(") ");
    put(door.caller_name);
    put(" - ");
    put(field_view(user.user_rec.ur_city));
    // Right-aligns the door name so that it ends in column 66: a 10-character name starts in
    // column 57. A long caller name and city are overwritten from there on. For a name of 67
    // characters or more the target falls below 1, which goto_xy takes as 1.
    pad_to(67 - static_cast<int>(door.door_name.size()));
    put(door.door_name);
    put(" ");
    put(field_view(pcbsys.pcbsys_rec.ps_logon_time));
    attr_blink();
    // The flag is a single char without a terminator, hence the explicit length of 1. Only this
    // cell blinks, as the status colour returns straight after it.
    put(std::string_view(&pcbsys.pcbsys_rec.ps_sysop_flag, 1));
    attr_status();
    put(now_hhmm());
    put(" ");
    new_row();

    if (door.security_level > 0) {
        put(" (");
        put(yymmdd_to_mmddyy(field_view(user.user_rec.ur_last_date)));
        put(")  #On=");
        put_number(user.user_rec.ur_calls.get());
        put("  Sec");
        put_number(door.current_conference);
        put("=");
        put_number(door.security_level);
        put("  Up=");
        put_number(user.user_rec.ur_uploads.get());
        put("/");
        put_kbytes(user.user_rec.ur_bytes_up);
        put("  Dn=");
        put_number(user.user_rec.ur_downloads.get());
        put("/");
        put_kbytes(user.user_rec.ur_bytes_down);
    }
    put("  (");
    if (switch_on(pcbsys.pcbsys_rec.ps_printer)) put("P");
    if (switch_on(pcbsys.pcbsys_rec.ps_page_bell)) put("B");
    if (switch_on(pcbsys.pcbsys_rec.ps_alarm)) put("A");
    put(")");
    // This P, outside the parentheses, is the Alt-P echo; the P inside them is the F3 switch.
    if (output.printer_echo) put("P");
    if (diag.debug_log_on) put("F");
    // The activity code takes column 66 and the 13 characters of the hint fill columns 67 to 79.
    pad_to(66);
    put(std::string_view(&input.activity_code, 1));
    put(" (Home)=Help ");
}

void help_view() {
    // Codes 18h and 19h appear as the up and down arrows in the PC character set.
    put("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v");
    put(short_version);
    pad_to(79);
    new_row();
    put(help_row_2);
}

void areas_view(bool again) {
    const std::int32_t highest = pcbdat_config.highest_conference;
    // A repeated request moves one page on, and past the last page it starts over: with highest =
    // 150 the pages begin at 0, 70, 140 and then 0 again. Coming from another view also starts at
    // 0.
    if (again && status_area.areas_first + areas_per_page < highest) {
        status_area.areas_first =
            static_cast<std::uint16_t>(status_area.areas_first + areas_per_page);
    } else {
        status_area.areas_first = 0;
    }
    status_area.area_ruler = make_area_ruler(status_area.areas_first, highest);
    node_prefix();
    put(status_area.area_ruler);
    pad_to(79);
    new_row();
    // Which conferences the caller has joined would come from PCBoard's
    // conference table, which this door never loads: the row stays blank.
    put(" Areas: ");
    put(std::string(areas_per_page, ' '));
    pad_to(79);
}

void details_view() {
    node_prefix();
    put(" ");
    put(field_view(user.user_rec.ur_data_phone));
    put(" /  ");
    put(field_view(user.user_rec.ur_home_phone));
    put("  E/D: ");
    put(field_view(user.user_rec.ur_expire_date));
    pad_to(79);
    new_row();
    put("  C1: ");
    put(field_view(user.user_rec.ur_comment));
    put("   C2: ");
    put(field_view(user.user_rec.ur_sysop_comment));
    pad_to(79);
}

void shift_function_key(int number) {
    // Replaces whatever type-ahead was still waiting. The closing carriage return acts as Enter,
    // so an empty macro still sends that.
    output.type_ahead =
        pstring<128>(heap_view(pcbdat_config.macro_keys[number - 1]).substr(0, macro_max));
    output.type_ahead.push_back('\r');
}

}  // namespace

void reset_sysop_keys() {
    status_area = {};
}

void toggle_switch(char (&field)[2]) {
    const bool on = field[0] == '-' && field[1] == '1';
    field[0] = on ? ' ' : '-';
    field[1] = on ? '0' : '1';
}

// One flag holds one letter, so N and X exclude each other: Alt-X while N is set gives X, and a
// second Alt-X clears it.
void toggle_letter(char& flag, char letter) {
    flag = flag == letter ? ' ' : letter;
}

pstring<76> make_area_ruler(std::uint16_t first, std::int32_t highest) {
    pstring<76> ruler(area_ruler_start);
    ruler[5] = ' ';
    for (int i = 0; i < areas_per_page; ++i) {
        const std::int32_t n = std::int32_t{first} + i;
        const pstring<8> digits = long_text(n);
        // The number as three characters, right-aligned.
        const char hundreds = digits.size() >= 3 ? digits[digits.size() - 3] : ' ';
        const char tens = digits.size() >= 2 ? digits[digits.size() - 2] : '0';
        char& here = ruler[static_cast<std::size_t>(i) + 6];
        // Tested first because 0 is also a multiple of 10, and so that M stays whatever highest
        // is.
        if (n == 0) {
            here = 'M';
        } else if (n > highest) {
            here = ' ';
        } else if (n % 10 == 0) {
            here = tens;
            // The hundreds digit goes into the cell to the left, replacing the dot just written
            // for the conference before, so the loop must run upwards. For 150 on the page from
            // 140, index 16 gets '5' and index 15 gets '1'. Index 5 exists for the first cell: 140
            // there shows as "14". Thousands are not shown.
            if (hundreds != ' ' && hundreds > '0')
                ruler[static_cast<std::size_t>(i) + 5] = hundreds;
        } else {
            here = '.';
        }
    }
    return ruler;
}

void poll_sysop_key() {
    sysop_key(local_read_key());
}

void sysop_key(std::uint8_t key) {
    count_input_error(0);
    switch (key) {
        case scan::f2:
            lock_out();
            break;
        case scan::f3:
            toggle_switch(pcbsys.pcbsys_rec.ps_printer);
            break;
        case scan::f4:
            toggle_switch(pcbsys.pcbsys_rec.ps_page_bell);
            break;
        case scan::f5:
            dos_shell();
            break;
        case scan::f7:
            toggle_switch(pcbsys.pcbsys_rec.ps_alarm);
            break;
        case scan::f8:
            dump_caller();
            break;
        case scan::f9:
            toggle_switch(pcbsys.pcbsys_rec.ps_display);
            break;
        case scan::f10:
            sysop_chat();
            force_redraw();
            break;
        case scan::up:
            add_credit_seconds(300);
            break;
        case scan::down:
            // With fewer than five minutes left the step shrinks to one minute: at 3 minutes the
            // key takes 60 seconds, not 300.
            add_credit_seconds(pcbsys.pcbsys_rec.ps_minutes_left.get() >= 5 ? -300 : -60);
            break;
        case scan::alt_b:
            memory_report();
            break;
        case scan::alt_f:
            if (diag.debug_log_on) {
                close_debug_log();
            } else {
                open_debug_log(work_files.capture_name);
            }
            break;
        case scan::alt_i:
            input_from_file();
            break;
        case scan::alt_m:
            node_list();
            force_redraw();
            break;
        case scan::alt_n:
            toggle_letter(pcbsys.pcbsys_rec.ps_sysop_flag, 'N');
            break;
        case scan::alt_p:
            output.printer_echo = !output.printer_echo;
            // Switching the echo on also turns ANSI and graphics off; switching it off again does
            // not bring them back.
            if (output.printer_echo) {
                output.ansi_mode = false;
                pcbsys.pcbsys_rec.ps_graphics = 'N';
            }
            break;
        case scan::alt_x:
            toggle_letter(pcbsys.pcbsys_rec.ps_sysop_flag, 'X');
            break;
        default:
            // Shift-F1 (54h) gives 1 and Shift-F10 (5Dh) gives 10. Other codes without a case,
            // Home, PgUp and PgDn among them, do nothing here.
            if (key >= scan::shift_f1 && key <= scan::shift_f10)
                shift_function_key(key - scan::shift_f1 + 1);
            break;
    }
    switch (key) {
        case scan::home:
            status_line(1);
            break;
        case scan::page_up:
            status_line(2);
            break;
        case scan::page_down:
            status_line(3);
            break;
        default:
            status_line(0);
            break;
    }
}

void status_line(int view) {
    // There is a single saved attribute, so code run before the restore at the end must not save
    // another one.
    save_text_attr();
    check_carrier();
    int column = cursor_column();
    // With a larger window active the cursor may stand on a status row; the caller window restored
    // below could not hold that place.
    int row = std::min(cursor_row(), static_cast<int>(local_screen.window_bottom));
    const bool sink = pause_local_text_sink();
    // goto_xy ignores places outside the window, so the status rows can be reached only after
    // this.
    full_window();
    goto_xy(1, local_screen.window_bottom + 1);
    attr_status();
    if (!switch_on(pcbsys.pcbsys_rec.ps_display)) {
        attr_highlight();
        clear_screen();
        hide_cursor();
        column = 1;
        row = 1;
    } else {
        switch (view) {
            case 1:
                help_view();
                break;
            case 2:
                // status_view still holds the previous view, as it is updated only after drawing;
                // that is how a second PgUp turns the page.
                areas_view(status_area.status_view == 2);
                break;
            case 3:
                details_view();
                break;
            default:
                caller_view();
                break;
        }
    }
    caller_window(local_screen.window_bottom);
    // Must follow caller_window, which sends the cursor to the top-left corner.
    goto_xy(column, row);
    status_area.status_view = static_cast<std::uint8_t>(view);
    resume_local_text_sink(sink);
    restore_text_attr();
}

void status_line_open() {
    // Two line feeds bring the cursor's line up to the last caller row from either status row:
    // with window_bottom 23, row 25 scrolls twice, while row 24 first moves to 25 and then scrolls
    // once.
    if (cursor_row() > local_screen.window_bottom) {
        const bool sink = pause_local_text_sink();
        put("\r\n\r\n");
        resume_local_text_sink(sink);
    }
    caller_window(local_screen.window_bottom);
    goto_xy(1, local_screen.window_bottom);
    status_line(0);
}

void status_line_close() {
    // The status rows lie outside the caller window, so it is widened first. It stays wide, and
    // the cursor ends on the last caller row, so that later output continues below the caller's
    // text.
    full_window();
    for (int row : {local_screen.window_bottom + 2, local_screen.window_bottom + 1}) {
        goto_xy(1, row);
        clear_eol();
    }
    goto_xy(1, local_screen.window_bottom);
}
