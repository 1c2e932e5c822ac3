#include "platform/screen/screen_lib.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_video.h"
#include "platform/host/report_stream.h"
#include "platform/hw/cpu.h"
#include "platform/hw/video_memory.h"

namespace video {

namespace {

// The sink's two copies of the text after the window logic: the local-only
// reports for standard error, and the transcript of everything.
struct text_copy {
    std::string text;
    bool on = false;
    // Only the report copy is ever held (standard error may be the caller's
    // line).
    bool held = false;
    // Writes bytes whole; false when the destination is gone.
    bool (*out)(const char* bytes, std::size_t count) = nullptr;
};
// What a held sink keeps at most.
constexpr std::size_t held_sink_limit = 64 * 1024;
// The sink writes in blocks of at most this size, cut after the last line end
// inside the block: a write of up to PIPE_BUF bytes to a pipe stays whole, so
// a log that several nodes share never gets half a line of another node's.
constexpr std::size_t sink_block = 4096;

// The library's state: the window, the attribute, the way characters reach
// the screen, the text sink's copies, and a half-read extended key.
struct screen_lib_state {
    window_rect win{1, 1, columns, default_rows};
    std::uint8_t attribute = normal_attribute;
    bool direct = true;
    text_copy report;
    text_copy transcript;
    transcript_lost_fn transcript_lost = nullptr;
    // Report writing in progress (nested), and the status rows' pause.
    int report_depth = 0;
    bool copies_paused = false;
    // Whether text after the window logic is copied at all: kept up to date
    // by update_copying, so that the character loop looks at one flag.
    bool copying = false;
    bool scan_pending = false;
    std::uint8_t pending_scan = 0;
};
screen_lib_state lib;

// The window in 0-based screen positions, held on the screen even when the
// row count changed under it.
struct box {
    int left, top, right, bottom;
};

box current_box() {
    const int last_row = rows() - 1;
    box b{lib.win.left - 1, lib.win.top - 1, lib.win.right - 1, lib.win.bottom - 1};
    b.bottom = std::min(b.bottom, last_row);
    b.top = std::min(b.top, b.bottom);
    return b;
}

void place_cursor(int row, int column) {
    bios::set_cursor_position(std::uint8_t(row), std::uint8_t(column));
}

// Bounded: a reader that is stuck loses text, never the caller's time.
bool write_stderr(const char* bytes, std::size_t count) {
    return host::write_report_stream(bytes, count);
}

bool report_copy_taking() {
    return lib.report.on && lib.report_depth > 0;
}

void update_copying() {
    lib.copying = !lib.copies_paused && (lib.transcript.on || report_copy_taking());
}

// The text of one write after the window logic, to each copy that takes it.
void copy_text(const char* bytes, std::size_t count) {
    if (report_copy_taking()) lib.report.text.append(bytes, count);
    if (lib.transcript.on) lib.transcript.text.append(bytes, count);
}

void copy_char(char c) {
    copy_text(&c, 1);
}

// The window's own line break at its right edge: a line of the transcript
// (the caller's window as it looked), but no break in a report, whose reader
// (a log, a pipe) has no 80 columns.
void copy_wrap() {
    if (lib.transcript.on) lib.transcript.text += '\n';
}

// Writes out what a copy holds: everything, or only whole blocks while more
// text is coming.
void flush_copy(text_copy& copy, bool all = true) {
    if (copy.held) {
        if (copy.text.size() > held_sink_limit) copy.text.resize(held_sink_limit);
        return;
    }
    std::size_t done = 0;
    bool gone = false;
    while (copy.on && (copy.text.size() - done >= sink_block || (all && done < copy.text.size()))) {
        std::size_t n = std::min(copy.text.size() - done, sink_block);
        if (n == sink_block) {
            const std::size_t line_end = copy.text.rfind('\n', done + n - 1);
            if (line_end != std::string::npos && line_end >= done) n = line_end + 1 - done;
        }
        if (copy.out == nullptr || !copy.out(copy.text.data() + done, n)) {
            // The destination is gone: nothing more can be kept there.
            copy.on = false;
            gone = true;
            break;
        }
        done += n;
    }
    if (!copy.on) {
        copy.text.clear();
        update_copying();
        if (gone && &copy == &lib.transcript && lib.transcript_lost != nullptr)
            lib.transcript_lost();
        return;
    }
    copy.text.erase(0, done);
}

void flush_copies(bool all = true) {
    if (!lib.report.text.empty()) flush_copy(lib.report, all);
    if (!lib.transcript.text.empty()) flush_copy(lib.transcript, all);
}

void flush_sink_at_exit() {
    flush_copies();
}

// Before the door waits, whatever the sink holds goes out: a reader of
// standard error or of the transcript sees a prompt while the door waits at
// it.
void sink_pump() {
    flush_copies();
}

void start_sink_flushes() {
    cpu::add_device_pump(sink_pump, true);
    // The process end writes out the rest, also after a fatal error. Once:
    // the handler is the host's, and outlasts a power-on reset.
    static bool sink_exit_flush_set = false;
    if (!sink_exit_flush_set) {
        std::atexit(flush_sink_at_exit);
        sink_exit_flush_set = true;
    }
}

// The cursor's next row in the window b: down one, or the window scrolls up
// at its bottom.
void next_row(const box& b, int& row) {
    if (row < b.bottom) {
        ++row;
    } else if (lib.direct) {
        scroll_up(b.top, b.left, b.bottom, b.right, 1, lib.attribute);
    } else {
        bios::scroll_window_up(1, lib.attribute, std::uint8_t(b.top), std::uint8_t(b.left),
                               std::uint8_t(b.bottom), std::uint8_t(b.right));
    }
}

// A character that the window logic only stores and steps past.
constexpr bool is_plain(char c) {
    return c != 7 && c != 8 && c != 10 && c != 13;
}

constexpr std::array<bool, 256> plain_chars = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 256; ++c) plain[std::size_t(c)] = is_plain(char(c));
    return plain;
}();

// One character through the window logic; row and column are the 0-based
// screen position of the cursor, always inside the window b.
void put(std::uint8_t ch, const box& b, int& row, int& column) {
    switch (ch) {
        case 7:
            bios::teletype_output(7);
            return;
        case 8:
            if (column > b.left) --column;
            return;
        case 13:
            column = b.left;
            return;
        case 10:
            next_row(b, row);
            if (lib.copying) copy_char('\n');
            return;
        default:
            break;
    }
    if (lib.direct) {
        put_cell(row, column, cell{ch, lib.attribute});
    } else {
        place_cursor(row, column);
        bios::write_char_attr(ch, lib.attribute, 1);
    }
    if (lib.copying) copy_char(char(ch == 0 ? ' ' : ch));
    if (++column > b.right) {
        column = b.left;
        next_row(b, row);
        if (lib.copying) copy_wrap();
    }
}

// Plain characters from the start of run up to the window's right edge go
// into video memory at once; returns how many did.
std::size_t put_run(std::string_view run, const box& b, int& row, int& column) {
    const std::size_t room = std::size_t(b.right - column + 1);
    std::size_t n = 0;
    const std::size_t limit = std::min(run.size(), room);
    while (n < limit && plain_chars[std::uint8_t(run[n])]) ++n;
    if (n == 0) return 0;
    put_cells(row, column, run.data(), n, lib.attribute);
    if (lib.copying) {
        if (std::memchr(run.data(), 0, n) == nullptr) {
            copy_text(run.data(), n);
        } else {
            std::string shown(run.substr(0, n));
            std::replace(shown.begin(), shown.end(), '\0', ' ');
            copy_text(shown.data(), n);
        }
    }
    column += int(n);
    if (column > b.right) {
        column = b.left;
        next_row(b, row);
        if (lib.copying) copy_wrap();
    }
    return n;
}

}  // namespace

void set_window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > columns || bottom > rows() || left > right || top > bottom)
        return;
    lib.win = {left, top, right, bottom};
    place_cursor(top - 1, left - 1);
}

void set_full_window() {
    set_window(1, 1, columns, rows());
}

window_rect window() {
    return lib.win;
}

std::uint8_t text_attribute() {
    return lib.attribute;
}

void set_text_attribute(std::uint8_t attr) {
    lib.attribute = attr;
}

void clear_window() {
    const box b = current_box();
    if (lib.direct) {
        scroll_up(b.top, b.left, b.bottom, b.right, 0, lib.attribute);
    } else {
        bios::scroll_window_up(0, lib.attribute, std::uint8_t(b.top), std::uint8_t(b.left),
                               std::uint8_t(b.bottom), std::uint8_t(b.right));
    }
    place_cursor(b.top, b.left);
}

void clear_to_eol() {
    const box b = current_box();
    const int column = b.left + where_x() - 1;
    const int row = b.top + where_y() - 1;
    if (lib.direct) {
        fill(row, column, row, b.right, cell{blank_char, lib.attribute});
    } else {
        place_cursor(row, column);
        bios::write_char_attr(blank_char, lib.attribute, std::uint16_t(b.right - column + 1));
    }
    place_cursor(row, column);
}

void goto_xy(int column, int row) {
    const box b = current_box();
    if (column < 1 || row < 1 || column > b.right - b.left + 1 || row > b.bottom - b.top + 1)
        return;
    place_cursor(b.top + row - 1, b.left + column - 1);
}

int where_x() {
    const box b = current_box();
    const int c = bios::get_cursor_position().column;
    return std::clamp(c, b.left, b.right) - b.left + 1;
}

int where_y() {
    const box b = current_box();
    const int r = bios::get_cursor_position().row;
    return std::clamp(r, b.top, b.bottom) - b.top + 1;
}

void write(std::string_view bytes) {
    if (bytes.empty()) return;
    const box b = current_box();
    const bios::cursor_position at = bios::get_cursor_position();
    int row = std::clamp<int>(at.row, b.top, b.bottom);
    int column = std::clamp<int>(at.column, b.left, b.right);
    for (std::size_t i = 0; i < bytes.size();) {
        if (lib.direct) {
            const std::size_t n = put_run(bytes.substr(i), b, row, column);
            if (n > 0) {
                i += n;
                continue;
            }
        }
        put(std::uint8_t(bytes[i]), b, row, column);
        if (!lib.direct) place_cursor(row, column);
        ++i;
    }
    place_cursor(row, column);
    if (lib.report.text.size() >= sink_block) flush_copy(lib.report, false);
    if (lib.transcript.text.size() >= sink_block) flush_copy(lib.transcript, false);
}

void write_char(std::uint8_t ch) {
    const char c = char(ch);
    write(std::string_view(&c, 1));
}

bool direct_video() {
    return lib.direct;
}

void set_direct_video(bool on) {
    lib.direct = on;
}

bool local_text_sink() {
    return lib.report.on;
}

void set_local_text_sink(bool on) {
    if (!on) {
        // Held text was never cleared to go out.
        if (lib.report.held) lib.report.text.clear();
        lib.report.held = false;
        if (!lib.report.text.empty()) flush_copy(lib.report);
    } else {
        lib.report.out = write_stderr;
        start_sink_flushes();
    }
    lib.report.on = on;
    update_copying();
}

void hold_local_text_sink() {
    lib.report.held = true;
}

bool local_text_sink_held() {
    return lib.report.held;
}

void release_local_text_sink(bool write_out) {
    if (!lib.report.held) return;
    lib.report.held = false;
    if (write_out) {
        if (!lib.report.text.empty()) flush_copy(lib.report);
        return;
    }
    lib.report.text.clear();
    lib.report.on = false;
    update_copying();
}

void begin_local_report() {
    ++lib.report_depth;
    update_copying();
}

void end_local_report() {
    if (lib.report_depth > 0) --lib.report_depth;
    update_copying();
}

void local_text_note(std::string_view line) {
    if (!lib.report.on) return;
    lib.report.text += line;
    lib.report.text += '\n';
    flush_copy(lib.report);
}

bool pause_screen_copies(bool paused) {
    const bool was = lib.copies_paused;
    lib.copies_paused = paused;
    update_copying();
    return was;
}

void set_transcript_writer(transcript_writer w, transcript_lost_fn lost) {
    if (w == nullptr && lib.transcript.on && !lib.transcript.text.empty())
        flush_copy(lib.transcript);
    lib.transcript.text.clear();
    lib.transcript.out = w;
    lib.transcript.on = w != nullptr;
    lib.transcript_lost = w != nullptr ? lost : nullptr;
    if (lib.transcript.on) start_sink_flushes();
    update_copying();
}

bool transcript_on() {
    return lib.transcript.on;
}

bool key_pressed() {
    return lib.scan_pending || bios::key_pressed();
}

std::uint8_t read_key() {
    if (lib.scan_pending) {
        lib.scan_pending = false;
        return lib.pending_scan;
    }
    const std::uint16_t k = bios::read_key();
    const std::uint8_t ch = std::uint8_t(k & 0xFF);
    if (ch == 0 && k != 0) {
        lib.scan_pending = true;
        lib.pending_scan = std::uint8_t(k >> 8);
    }
    return ch;
}

void flush_local_text_sink() {
    flush_copies();
}

void screen_lib_reset() {
    lib = {};
    // The full window is as tall as the screen now is.
    lib.win = {1, 1, columns, rows()};
    cpu::remove_device_pump(sink_pump);
    place_cursor(0, 0);
}

}  // namespace video
