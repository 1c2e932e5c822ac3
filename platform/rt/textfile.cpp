// Text files of the old run-time: the standard procedures over a record with
// pluggable drivers (the run-time's own driver is in text_dos_driver.cpp, the
// I/O result checking in io_result.cpp).
#include "platform/rt/textfile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "platform/rt/renew.h"
#include "platform/rt/text_dos_driver.h"

namespace rt {

namespace {

using namespace io_state;

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t ctrl_z = 0x1A;
constexpr int at_end = -1;  // what peek gives at the end of the text

// A number token longer than this is not a number the old run-time read.
constexpr std::size_t max_token = 255;

// ---- readiness ----------------------------------------------------------

bool is_open(text_mode m) {
    return m == text_mode::input || m == text_mode::output || m == text_mode::inout;
}

bool ready_for_input(text_file& f) {
    if (!ready()) return false;
    if (f.mode == text_mode::input) return true;
    fail(is_open(f.mode) ? err_not_input : err_not_open);
    return false;
}

bool ready_for_output(text_file& f) {
    if (!ready()) return false;
    if (f.mode == text_mode::output) return true;
    fail(is_open(f.mode) ? err_not_output : err_not_open);
    return false;
}

// ---- input --------------------------------------------------------------

// Refills the buffer; false at the end of the data or on a failure. A driver
// never gets to make the procedures read outside the buffer.
bool refill(text_file& f) {
    f.buf_pos = 0;
    f.buf_end = 0;
    if (f.in_out_func == nullptr) return false;
    int rc = f.in_out_func(f);
    if (f.buf_end > f.buf_size || f.buf_ptr == nullptr)
        f.buf_end = f.buf_ptr == nullptr ? 0 : f.buf_size;
    if (f.buf_pos > f.buf_end) f.buf_pos = f.buf_end;
    if (!driver_ok(rc)) {
        f.buf_pos = 0;
        f.buf_end = 0;
        return false;
    }
    return f.buf_pos < f.buf_end;
}

// The next byte, not taken; at_end at a Ctrl-Z, at the end of the data and
// after a failure.
int peek(text_file& f) {
    if (io.in_out_res != 0) return at_end;
    if (f.buf_pos >= f.buf_end && !refill(f)) return at_end;
    std::uint8_t c = f.buf_ptr[f.buf_pos];
    return c == ctrl_z ? at_end : c;
}

void take(text_file& f) {
    ++f.buf_pos;
}

bool is_line_end(int c) {
    return c == cr || c == lf;
}
// Space, tab and the other control characters separate numbers.
bool is_blank(int c) {
    return c != at_end && c <= ' ';
}

// Takes a line end (CR LF, LF or CR) when one is next.
void take_line_end(text_file& f) {
    int c = peek(f);
    if (c == lf) {
        take(f);
    } else if (c == cr) {
        take(f);
        if (peek(f) == lf) take(f);
    }
}

// The next free-format token (blanks and line ends before it skipped); false
// when the text ended first. A token that does not fit is marked too long.
bool read_token(text_file& f, std::string& token, bool& too_long) {
    int c = peek(f);
    while (is_blank(c)) {
        take(f);
        c = peek(f);
    }
    if (c == at_end) return false;
    too_long = false;
    while (c != at_end && !is_blank(c)) {
        if (token.size() < max_token)
            token.push_back(static_cast<char>(c));
        else
            too_long = true;
        take(f);
        c = peek(f);
    }
    return true;
}

// Optional sign and decimal digits, within the range given.
bool parse_integer(std::string_view t, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    std::int64_t v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
        if (v > hi + 1) return false;  // keeps v small; the exact test follows
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

std::int64_t read_integer(text_file& f, std::int64_t lo, std::int64_t hi) {
    if (!ready_for_input(f)) return 0;
    std::string token;
    bool too_long = false;
    bool got = read_token(f, token, too_long);
    if (io.in_out_res != 0) {
        check();
        return 0;
    }
    if (!got) return 0;  // a number missing at the end of the text reads as 0
    std::int64_t v = 0;
    if (too_long || !parse_integer(token, lo, hi, v)) {
        fail(err_bad_number);
        return 0;
    }
    return v;
}

// ---- output ---------------------------------------------------------------

// Hands the buffer to the driver. The buffer counts as written afterwards,
// whatever the driver did with the count.
bool write_buffer(text_file& f) {
    int rc = f.in_out_func != nullptr ? f.in_out_func(f) : 0;
    f.buf_pos = 0;
    f.buf_end = 0;
    return driver_ok(rc);
}

bool put(text_file& f, const char* p, std::size_t n) {
    if (n > 0 && (f.buf_ptr == nullptr || f.buf_size == 0)) {
        record(err_write);  // a driver left the record without a buffer
        return false;
    }
    while (n > 0) {
        if (f.buf_pos >= f.buf_size && !write_buffer(f)) return false;
        std::size_t k = std::min<std::size_t>(n, f.buf_size - f.buf_pos);
        std::memcpy(f.buf_ptr + f.buf_pos, p, k);
        f.buf_pos = static_cast<std::uint16_t>(f.buf_pos + k);
        p += k;
        n -= k;
        // The old run-time wrote a full buffer at once.
        if (f.buf_pos >= f.buf_size && !write_buffer(f)) return false;
    }
    return true;
}

bool pad(text_file& f, int count) {
    static constexpr char spaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (count > 0) {
        int k = std::min<int>(count, sizeof spaces);
        if (!put(f, spaces, static_cast<std::size_t>(k))) return false;
        count -= k;
    }
    return true;
}

// Every write procedure ends here: a device's flush routine hands the text
// on; a disk file has none and keeps it until the buffer is full.
void end_write(text_file& f) {
    if (io.in_out_res == 0 && f.flush_func != nullptr) {
        int rc = f.flush_func(f);
        if (f.buf_pos > f.buf_size) f.buf_pos = f.buf_size;
        record(rc);
    }
    check();
}

void write_padded(text_file& f, std::string_view s, int width) {
    if (!ready_for_output(f)) return;
    if (width > 0 && static_cast<std::size_t>(width) > s.size())
        pad(f, width - static_cast<int>(s.size()));
    if (io.in_out_res == 0) put(f, s.data(), s.size());
    end_write(f);
}

void open_text(text_file& f, text_mode mode) {
    if (!ready()) return;
    if (f.open_func == nullptr) {
        fail(err_not_assigned);
        return;
    }
    if (is_open(f.mode)) {
        close(f);
        if (!ready()) return;
    }
    f.mode = mode;
    f.buf_pos = 0;
    f.buf_end = 0;
    int rc = f.open_func(f);
    if (!driver_ok(rc)) {
        f.mode = text_mode::closed;
        check();
        return;
    }
    if (f.mode == text_mode::inout) f.mode = text_mode::output;
    if (f.buf_end > f.buf_size) f.buf_end = f.buf_size;
    if (f.buf_pos > f.buf_end) f.buf_pos = f.buf_end;
}

}  // namespace

constinit std_files_state std_files;

void assign(text_file& f, std::string_view name) {
    f.handle = 0xFFFF;
    f.mode = text_mode::closed;
    f.buf_size = sizeof f.buffer;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.buf_ptr = f.buffer;
    f.in_out_func = nullptr;
    f.flush_func = nullptr;
    f.close_func = nullptr;
    std::memset(f.user_data, 0, sizeof f.user_data);
    f.user_ptr = nullptr;
    assign_driver(f, name, dos_driver_open);
}

void assign_driver(text_file& f, std::string_view name, text_driver open_func) {
    std::size_t n = std::min(name.size(), sizeof f.name - 1);
    std::memcpy(f.name, name.data(), n);
    std::memset(f.name + n, 0, sizeof f.name - n);
    f.open_func = open_func;
}

void reset(text_file& f) {
    open_text(f, text_mode::input);
}
void rewrite(text_file& f) {
    open_text(f, text_mode::output);
}
void append(text_file& f) {
    open_text(f, text_mode::inout);
}

void close(text_file& f) {
    if (!ready()) return;
    if (!is_open(f.mode)) {
        fail(err_not_open);
        return;
    }
    // The handle is given back even when the last write fails; the first
    // failure is the one reported.
    if (f.mode != text_mode::input && f.buf_pos > 0) write_buffer(f);
    int rc = f.close_func != nullptr ? f.close_func(f) : 0;
    f.mode = text_mode::closed;
    f.buf_pos = 0;
    f.buf_end = 0;
    record(rc);
    check();
}

void flush(text_file& f) {
    if (!ready_for_output(f)) return;
    if (write_buffer(f) && f.flush_func != nullptr) {
        int rc = f.flush_func(f);
        if (f.buf_pos > f.buf_size) f.buf_pos = f.buf_size;
        record(rc);
    }
    check();
}

void set_text_buf(text_file& f, std::uint8_t* buffer, std::uint16_t size) {
    if (buffer == nullptr || size == 0) return;
    if (f.mode == text_mode::output) {
        // What the old buffer holds goes out first, so nothing is lost.
        if (f.buf_pos > 0 && ready()) {
            write_buffer(f);
            check();
        }
        f.buf_pos = 0;
    } else if (f.mode == text_mode::input) {
        // Unread input moves over to the new buffer, as much as it holds.
        std::uint16_t held = f.buf_end > f.buf_pos ? f.buf_end - f.buf_pos : 0;
        held = std::min(held, size);
        if (held > 0) std::memmove(buffer, f.buf_ptr + f.buf_pos, held);
        f.buf_pos = 0;
        f.buf_end = held;
    } else {
        f.buf_pos = 0;
        f.buf_end = 0;
    }
    f.buf_ptr = buffer;
    f.buf_size = size;
}

bool eof(text_file& f) {
    if (!ready_for_input(f)) return true;
    bool r = peek(f) == at_end;
    check();
    return r;
}

bool eoln(text_file& f) {
    if (!ready_for_input(f)) return true;
    int c = peek(f);
    check();
    return c == at_end || is_line_end(c);
}

bool seek_eof(text_file& f) {
    if (!ready_for_input(f)) return true;
    int c = peek(f);
    while (is_blank(c)) {
        take(f);
        c = peek(f);
    }
    check();
    return c == at_end;
}

bool seek_eoln(text_file& f) {
    if (!ready_for_input(f)) return true;
    int c = peek(f);
    while (is_blank(c) && !is_line_end(c)) {
        take(f);
        c = peek(f);
    }
    check();
    return c == at_end || is_line_end(c);
}

std::size_t read_bytes(text_file& f, char* dest, std::size_t max) {
    if (!ready_for_input(f)) return 0;
    std::size_t n = 0;
    while (n < max) {
        int c = peek(f);
        if (c == at_end || is_line_end(c)) break;
        dest[n++] = static_cast<char>(c);
        take(f);
    }
    check();
    return n;
}

char read_char(text_file& f) {
    if (!ready_for_input(f)) return static_cast<char>(ctrl_z);
    int c = peek(f);
    char r;
    if (c == at_end) {
        r = static_cast<char>(ctrl_z);
    } else if (is_line_end(c)) {
        take_line_end(f);
        r = static_cast<char>(cr);
    } else {
        take(f);
        r = static_cast<char>(c);
    }
    check();
    return r;
}

std::int32_t read_long(text_file& f) {
    return static_cast<std::int32_t>(read_integer(f, INT32_MIN, INT32_MAX));
}

std::int16_t read_int(text_file& f) {
    return static_cast<std::int16_t>(read_integer(f, INT16_MIN, INT16_MAX));
}

real48 read_real(text_file& f) {
    if (!ready_for_input(f)) return real48();
    std::string token;
    bool too_long = false;
    bool got = read_token(f, token, too_long);
    if (io.in_out_res != 0) {
        check();
        return real48();
    }
    if (!got) return real48();
    real48 r;
    if (too_long || real_from_text(token, r) != 0) {
        fail(err_bad_number);
        return real48();
    }
    return r;
}

void readln(text_file& f) {
    if (!ready_for_input(f)) return;
    int c = peek(f);
    while (c != at_end && !is_line_end(c)) {
        take(f);
        c = peek(f);
    }
    take_line_end(f);
    check();
}

void write(text_file& f, std::string_view s, int width) {
    write_padded(f, s, width);
}

void write_char(text_file& f, char c, int width) {
    write_padded(f, std::string_view(&c, 1), width);
}

void write_long(text_file& f, std::int32_t v, int width) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;
    write_padded(f, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

void write_real(text_file& f, real48 v, int width, int decimals) {
    if (!ready_for_output(f)) return;
    // real_to_text does the alignment itself.
    write_padded(f, real_to_text(v, width, decimals), 0);
}

void writeln(text_file& f) {
    if (!ready_for_output(f)) return;
    static constexpr char crlf[2] = {'\r', '\n'};
    put(f, crlf, 2);
    end_write(f);
}

void reset_text_files() {
    // The records point into themselves (buf_ptr) and are never copied: they
    // are made again where they are, from their start values.
    rt::renew(std_files);
    io = {};
}

void flush_std_output() {
    text_file& f = std_files.std_output;
    if (f.mode != text_mode::output || f.buf_pos == 0) return;
    if (f.buf_pos > f.buf_size) f.buf_pos = f.buf_size;
    if (f.in_out_func != nullptr) f.in_out_func(f);
    f.buf_pos = 0;
}

}  // namespace rt
