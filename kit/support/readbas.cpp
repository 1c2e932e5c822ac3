/*
 * Feeds line and field reads from a single open file held in the shared readbas state. openfile
 * must come first: it attaches a large buffer, and readbas_line and readbas_field take bytes from
 * it through the text driver. The typed readers are thin layers that fetch a line or field and
 * convert it. A null readbas_buffer counts as end of file, so reads after a failed open or a close
 * give end values. readbas_close wipes the buffers and gives the large one back.
 */
#include "kit/support/readbas.h"

#include <algorithm>
#include <string>

#include "kit/support/dos_layer.h"
#include "kit/support/text_driver.h"
#include "kit/support/texts.h"
#include "kit/support/trace.h"
#include "platform/rt/renew.h"
#include "platform/rt/wipe.h"

constinit readbas_state readbas;

namespace {

// What kit_init hangs on READBAS.
struct readbas_hooks {
    readbas_warning_fn warning = nullptr;
};
constinit readbas_hooks hooks;

constexpr char cr = '\r';
constexpr char ctrl_z = '\x1A';
constexpr std::uint16_t buffer_size = 8704;

bool is_ctrl_z_text(const string255& text) {
    return text.size() == 1 && text[0] == ctrl_z;
}

// The cast keeps characters above 127 from counting as negative, and so as blanks, where char is
// signed.
bool is_blank_or_control(char c) {
    return static_cast<std::uint8_t>(c) <= 32;
}

// Skips the rest of the line: up to and past its CR LF (or lone CR or LF).
void skip_line_end() {
    for (;;) {
        const char c = fast_read_char(readbas.readbas_file);
        if (c == ctrl_z || c == '\n') return;
        if (c == cr) {
            // fast_eof refills an empty buffer before it answers, so the direct look at buf_ptr is
            // valid even when CR was the last byte of a block. The look takes nothing: after a
            // lone CR the next line keeps its first character.
            if (!fast_eof(readbas.readbas_file) &&
                readbas.readbas_file.buf_ptr[readbas.readbas_file.buf_pos] == '\n')
                fast_read_char(readbas.readbas_file);
            return;
        }
    }
}

// Leading spaces, an optional sign, digits and nothing else; 0 otherwise.
std::int32_t decimal_value(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        // Stops before v can overflow, yet lets 2147483648 through, which is valid only with a
        // minus sign; the test after the negation refuses the positive one.
        if (v > 2147483648LL) return 0;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return 0;
    return static_cast<std::int32_t>(v);
}

// Releases what an open READBAS file holds.
void release_file() {
    if (readbas.readbas_file.mode != rt::text_mode::closed) dos_text_close(readbas.readbas_file);
    // dos_text_close leaves mode alone; setting it here makes a second readbas_close return at
    // once.
    readbas.readbas_file.mode = rt::text_mode::closed;
    // The record goes back to its built-in buffer before the large block is freed, so it never
    // points at released memory.
    readbas.readbas_file.buf_ptr = readbas.readbas_file.buffer;
    readbas.readbas_file.buf_size = sizeof readbas.readbas_file.buffer;
    // The file may be the download security file: its passwords are not
    // left behind in memory given back.
    rt::wipe(readbas.readbas_buffer, readbas.readbas_buffer != nullptr ? buffer_size : 0);
    rt::wipe(readbas.readbas_file.buffer, sizeof readbas.readbas_file.buffer);
    dos_freemem(readbas.readbas_buffer);
}

}  // namespace

void reset_readbas() {
    rt::renew(readbas);
    hooks = {};
}

void set_readbas_warning(readbas_warning_fn warn) {
    hooks.warning = warn;
}

void openfile(std::string_view name) {
    const pstring<65> file_name(name);
    // An empty name returns before the open-file test below, so a file already open stays open and
    // readable.
    if (file_name.empty()) {
        readbas.last_open_ok = false;
        return;
    }
    if (readbas.readbas_buffer != nullptr) {
        std::string message = "?READBAS: openfile ";
        message += file_name.view();
        message += " during ";
        message += readbas.readbas_name.view();
        message += "!";
        if (hooks.warning != nullptr) {
            hooks.warning(message);
        } else {
            trace_line(message);
        }
        // The record is about to be reused: the earlier file could never be
        // closed afterwards, so its handle and buffer go back now.
        release_file();
    }
    readbas.readbas_name = file_name;
    assign_dos_text(readbas.readbas_file, file_name);
    readbas.last_open_ok = try_open(readbas.readbas_file, text_open::read);
    if (!readbas.last_open_ok) return;
    dos_getmem(readbas.readbas_buffer, buffer_size);
    // Must follow the open and precede the first read: assign_dos_text chose the small built-in
    // buffer, and opening has read nothing into it yet.
    rt::set_text_buf(readbas.readbas_file, readbas.readbas_buffer, buffer_size);
    readbas.readbas_line_number = 1;
}

bool readbas_eof() {
    if (readbas.readbas_buffer == nullptr) return true;
    return fast_eof(readbas.readbas_file);
}

void readbas_close() {
    if (readbas.readbas_buffer == nullptr && readbas.readbas_file.mode == rt::text_mode::closed)
        return;
    release_file();
}

void readbas_line(string255& text, int n) {
    string255 line;
    if (readbas_eof()) {
        line = ctrl_z;
    } else {
        // Reads up to 255 characters whatever n is and cuts afterwards; passing n as the limit
        // would leave the rest of a long line to be returned as the next one.
        fast_read_line(readbas.readbas_file, line, 256);
        ++readbas.readbas_line_number;
    }
    text = line.view().substr(0, static_cast<std::size_t>(std::clamp(n - 1, 0, 255)));
}

void strip_comment(string255& text) {
    std::size_t lead = 0;
    while (lead < text.size() && is_blank_or_control(text[lead])) ++lead;
    text.erase(0, lead);
    // With '#', "  COM1  # port" loses its two leading spaces, the mark is found at 6, and
    // trimming back to 4 leaves "COM1". Without a mark, trailing blanks stay.
    const std::size_t at = text.view().find(readbas.comment_char);
    if (at == std::string_view::npos) return;
    std::size_t n = at;
    while (n > 0 && is_blank_or_control(text[n - 1])) --n;
    text.set_length(n);
}

void readbas_line_nc(string255& text, int n) {
    readbas_line(text, n);
    // Ctrl-Z is code 26, so strip_comment would remove it as a leading control character and the
    // end of the file would look like an empty line.
    if (!is_ctrl_z_text(text)) strip_comment(text);
}

void readbas_field(string255& text, int n) {
    if (readbas_eof()) {
        text = ctrl_z;
        return;
    }
    const std::size_t room = static_cast<std::size_t>(std::clamp(n, 1, 255));
    char c;
    for (;;) {
        text.clear();
        c = fast_read_char(readbas.readbas_file);
        while (c == ' ') c = fast_read_char(readbas.readbas_file);
        if (c == ctrl_z || c != readbas.comment_char) break;
        skip_line_end();
    }
    while (c != ',' && c != cr && c != ctrl_z) {
        // Once the text is full its length stays put and the last place is overwritten: with n =
        // 3, "ABCDE" gives "ABE".
        if (text.size() < room) text.set_length(text.size() + 1);
        text[text.size() - 1] = c;
        c = fast_read_char(readbas.readbas_file);
    }
    if (c == cr) fast_read_char(readbas.readbas_file);  // the line feed
}

void readbas_path(string255& text) {
    readbas_field(text, 65);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
    if (text.back() == '\\') text.set_length(text.size() - 1);
}

void readbas_field_number(std::int32_t& value) {
    string255 text;
    readbas_field(text, 10);
    value = digits_long(text);
}

void readbas_number(std::int32_t& value) {
    string255 text;
    // Nine characters always fit an int32: "1234567890" is read as 123456789.
    readbas_line(text, 10);
    value = decimal_value(text);
}

void readbas_flag(bool& value) {
    string255 text;
    readbas_line(text, 256);
    // BASIC writes true as -1, hence the '-'. A lower-case 'y' is off, as is the Ctrl-Z text.
    value = !text.empty() && (text[0] == '-' || text[0] == 'Y');
}

void readbas_text(heap_str& text) {
    string255 line;
    readbas_line(line, 255);
    savestr(text, line);
}

void readbas_skip() {
    readbas_line_nc(readbas.readbas_word, 255);
}

void readbas_skip_lines(int count) {
    for (int i = 0; i < count; ++i) readbas_skip();
}
