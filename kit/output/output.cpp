#include "kit/output/output.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "kit/console/local_video.h"
#include "kit/console/sysop_keys.h"
#include "kit/door/door_state.h"
#include "kit/input/commands.h"
#include "kit/output/macros.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/serial/com_port.h"
#include "kit/support/key_codes.h"
#include "kit/support/text_driver.h"
#include "kit/support/texts.h"
#include "kit/support/trace.h"
#include "platform/bios/bios_printer.h"
#include "platform/hw/cpu.h"
#include "platform/rt/textfile.h"

output_state output;

namespace {

constexpr char bel = 7;
constexpr char lf = 10;
constexpr char cr = 13;
constexpr char esc = 27;
constexpr std::uint8_t extended_key = 0;

// line_count above this: a Ctrl-K abort has been requested and not shown.
constexpr std::int16_t abort_requested_above = 8000;
constexpr std::int16_t abort_noticed = 2000;
constexpr std::int16_t abort_requested = 9000;
constexpr std::int16_t stopped_range_start = 1000;

// PCBoard's caller log: every entry is 62 characters and CR LF.
constexpr int caller_log_width = 62;

bool switch_on(const char (&field)[2]) {
    return field[0] == '-';
}

// One key of the local keyboard, when one is waiting.
void service_keyboard() {
    if (!local_key_pressed()) return;
    const std::uint8_t key = local_read_key();
    switch (key) {
        case extended_key:
            poll_sysop_key();
            break;
        case key_abort: {
            // The serial interrupt changes the rings too: keep it out.
            const bool were_enabled = cpu::interrupts_enabled();
            cpu::disable_interrupts();
            abort_output();
            if (were_enabled) cpu::enable_interrupts();
            break;
        }
        case key_call_ended:
            break;
        default:
            output.type_ahead.push_back(static_cast<char>(key));
            break;
    }
}

// The hex value of one character of an @X code: "0".."9" and "A".."F" give
// 0..15, anything else falls outside (the old code's arithmetic, so ":" to
// "@" land on 3..9).
int x_digit(char c) {
    int v = static_cast<std::uint8_t>(c) - '0';
    if (v > 9) v -= 7;
    return v;
}

}  // namespace

namespace {
// The carrier watch, as kit_init wires it: wiring, so not in output_state,
// and reset_output leaves it.
line_end_check_fn line_end_check = nullptr;
}  // namespace

void reset_output() {
    // The caller log's name is a heap block: given back before it is
    // forgotten.
    free_str(output.caller_log_name);
    output = {};
}

namespace {

// What output_raw does before its text: an abort that was asked for is shown,
// and a key of the local keyboard is served.
void before_text() {
    if (output.line_count > abort_requested_above) {
        output.line_count = abort_noticed;
        display_line("^K");
    }
    service_keyboard();
}

// Where a text goes besides the local screen: the caller, the debug log, the
// printer.
void send_text(std::string_view text) {
    if (!door.local_mode) com_write(text);
    if (diag.debug_log_on) rt::write(diag.debug_log, text);
    if (output.printer_echo) print_text(text);
}

}  // namespace

void output_raw(std::string_view text_in) {
    before_text();
    if (text_in.empty()) return;

    // A copy (cut at 255): what the text points into may change on the way.
    char copy[string255::max_size];
    std::string_view text(copy, std::min(text_in.size(), sizeof copy));
    std::memcpy(copy, text_in.data(), text.size());
    send_text(text);
    // The caller has the BEL already; only the local copy loses it.
    if (text[0] == bel && pcbsys.pcbsys_rec.ps_alarm[0] == ' ') text.remove_prefix(1);
    if (text.empty()) return;
    if (text[0] == cr) {
        output.current_line.clear();
    } else {
        output.current_line.append(text);
    }
    // The console takes over the standard output when the local video
    // starts; before that the standard output is the local screen.
    if (switch_on(pcbsys.pcbsys_rec.ps_display)) {
        const bool console_open = local_screen.local_console.mode == rt::text_mode::output;
        rt::write(console_open ? local_screen.local_console : rt::std_files.std_output, text);
    }
}

void output_char(char c) {
    output_raw(std::string_view(&c, 1));
}

void display_raw(std::string_view text) {
    output_raw(text);
}

void display_raw_line(std::string_view text) {
    display_raw(text);
    newline();
}

void display_text(std::string_view text) {
    string255 work(text);
    expand_macros(work);
    output_raw(work);
}

void display_line(std::string_view text) {
    display_text(text);
    newline();
}

void display_text(std::string_view text, const message_params& params) {
    // Copied first: the text may be one of the parameters it replaces.
    string255 work(text);
    set_message_params(params);
    expand_macros(work);
    output_raw(work);
}

void display_line(std::string_view text, const message_params& params) {
    display_text(text, params);
    newline();
}

void set_line_end_check(line_end_check_fn check) {
    line_end_check = check;
}

void newline() {
    com_wait_room();
    if (line_end_check != nullptr) line_end_check();
    // CR and LF go out as two texts of output_raw would, the keyboard served
    // and an abort shown before each. When nothing can come between them (no
    // abort to show and no local key to serve before the LF, no debug log,
    // and the console, whose writes cannot fail, as the local screen), the
    // caller and the local screen each take both in one write.
    const bool display_on = switch_on(pcbsys.pcbsys_rec.ps_display);
    if (diag.debug_log_on ||
        (display_on && local_screen.local_console.mode != rt::text_mode::output)) {
        output_raw("\r");
        output_raw("\n");
    } else {
        before_text();
        output.current_line.clear();
        if (output.line_count > abort_requested_above || local_key_pressed()) {
            send_text("\r");
            if (display_on) rt::write(local_screen.local_console, "\r");
            output_raw("\n");
        } else {
            send_text("\r\n");
            output.current_line.push_back(lf);
            if (display_on) rt::write(local_screen.local_console, "\r\n");
        }
    }
    // Paging off lets the count climb; it must not climb into the range
    // that means "stopped by No", or a long display would end there.
    if (output.line_count != stopped_range_start - 1)
        output.line_count = static_cast<std::int16_t>(output.line_count + 1);
}

void beep() {
    output_char(bel);
}

void output_spaces(int count) {
    count = std::clamp(count, 0, 255);
    if (count == 0) return;
    const std::string spaces(static_cast<std::size_t>(count), ' ');
    output_raw(spaces);
}

void clear_line(int extra_width) {
    if (output.printer_echo) print_text(std::string_view(&lf, 1));
    const int length = static_cast<int>(output.current_line.size());
    if (output.ansi_mode) {
        display_raw("\r\x1B[K");
    } else {
        output_char(cr);
        // The sum is kept in a byte, as it always was.
        output_spaces((extra_width + length) & 0xFF);
        output_char(cr);
    }
    reset_colour();
}

void clear_to_eol() {
    output_raw("\x1B[K");
}

pstring<30> colour_code(std::string_view attributes) {
    pstring<30> sequence;
    if (output.ansi_mode) {
        sequence.push_back(esc);
        sequence.push_back('[');
        sequence.append(attributes.substr(0, 30));
        sequence.push_back('m');
    }
    output.current_colour = sequence;
    return sequence;
}

pstring<20> colour_word(int index) {
    if (index < 0 || index >= colour_word_count) return {};
    return colour_code(output.colour_words[index]);
}

void reset_colour() {
    output_raw(colour_word(0));
}

// The attribute list of each @X code ("0", the foreground's and the
// background's fragments), by background * 16 + foreground.
constexpr std::size_t longest_fragment(const std::array<std::string_view, 16>& fragments) {
    std::size_t n = 0;
    for (std::string_view f : fragments) n = std::max(n, f.size());
    return n;
}
struct x_attributes {
    char text[1 + longest_fragment(fg_fragments) + longest_fragment(bg_fragments)] = {};
    std::size_t size = 0;
};
constexpr std::array<x_attributes, 256> x_attribute_lists = [] {
    std::array<x_attributes, 256> lists{};
    for (std::size_t b = 0; b < 16; ++b) {
        for (std::size_t f = 0; f < 16; ++f) {
            x_attributes& a = lists[b * 16 + f];
            a.text[a.size++] = '0';
            for (char c : fg_fragments[f]) a.text[a.size++] = c;
            for (char c : bg_fragments[b]) a.text[a.size++] = c;
        }
    }
    return lists;
}();

// Each @X code's whole sequence with ANSI on: ESC "[", its list, "m".
// The text is copied whole, padding and all, where there is room for it.
struct x_sequence {
    char text[16] = {};
    std::size_t size = 0;
};
static_assert(2 + sizeof(x_attributes::text) + 1 <= sizeof(x_sequence::text));
constexpr std::array<x_sequence, 256> x_sequences = [] {
    std::array<x_sequence, 256> sequences{};
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        x_sequence& q = sequences[i];
        q.text[q.size++] = esc;
        q.text[q.size++] = '[';
        for (std::size_t k = 0; k < x_attribute_lists[i].size; ++k)
            q.text[q.size++] = x_attribute_lists[i].text[k];
        q.text[q.size++] = 'm';
    }
    return sequences;
}();

namespace {

// The table index of an @X code (background * 16 + foreground), or -1 for a
// code that gives nothing; @X00 remembers the local attribute.
int x_code_index(std::string_view code) {
    if (code.size() < 4) return -1;
    int b = x_digit(code[2]);
    int f = x_digit(code[3]);
    if (b == 0 && f == 0) {
        save_text_attr();
        return -1;
    }
    if (b == 15 && f == 15) {
        f = local_screen.saved_attribute & 0x0F;
        b = local_screen.saved_attribute >> 4;
    }
    if (b < 0 || b > 15 || f < 0 || f > 15) return -1;
    return b * 16 + f;
}

}  // namespace

pstring<30> x_code_sequence(std::string_view code) {
    const int i = x_code_index(code);
    if (i < 0) return {};
    const x_attributes& a = x_attribute_lists[static_cast<std::size_t>(i)];
    return colour_code(std::string_view(a.text, a.size));
}

void append_x_code(string255& text, std::string_view code) {
    const int i = x_code_index(code);
    if (i < 0) return;
    // What colour_code makes of the code's list.
    if (!output.ansi_mode) {
        output.current_colour.clear();
        return;
    }
    const x_sequence& q = x_sequences[static_cast<std::size_t>(i)];
    static_assert(decltype(output.current_colour)::max_size >= sizeof q.text);
    std::memcpy(output.current_colour.data(), q.text, sizeof q.text);
    output.current_colour.set_length(q.size);
    const std::size_t n = text.size();
    if (n + sizeof q.text <= string255::max_size) {
        std::memcpy(text.data() + n, q.text, sizeof q.text);
        text.set_length(n + q.size);
    } else {
        text.append(std::string_view(q.text, q.size));
    }
}

void abort_output() {
    com_empty_rings();
    output.line_count = abort_requested;
    output.type_ahead.clear();
    cmd.cmd_line.clear();
}

void print_text(std::string_view text) {
    if (output.printer_number == 0) return;
    const auto printer = static_cast<std::uint16_t>(output.printer_number - 1);
    for (char c : text) {
        const std::uint8_t status = bios::print_char(printer, static_cast<std::uint8_t>(c));
        if (status & bios::printer_time_out) {
            std::memcpy(pcbsys.pcbsys_rec.ps_printer, " 0", 2);
            output.printer_echo = false;
            return;
        }
    }
}

void log_line(std::string_view text_in) {
    string255 text(text_in);
    expand_macros(text);
    if (switch_on(pcbsys.pcbsys_rec.ps_printer)) print_text(text + "\r\n");

    const std::string_view name = heap_view(output.caller_log_name);
    if (name.empty()) return;
    rt::text_file log;
    assign_dos_text(log, name);
    if (!try_open(log, text_open::append)) return;
    rt::write(log, pad_to(text, caller_log_width));
    rt::writeln(log);
    rt::close(log);
}

void log_message(std::string_view text, bool show) {
    const pstring<128> message(text);
    if (show) display_line("$WHITE$" + message);
    log_line("      " + message);
}

void log_message(std::string_view text, bool show, const message_params& params) {
    const pstring<128> message(text);
    set_message_params(params);
    log_message(message, show);
}
