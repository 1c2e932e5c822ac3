#include "kit/support/text_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kit/support/clocks.h"
#include "kit/support/dos_layer.h"
#include "kit/support/trace.h"
#include "platform/dos/dos_files.h"
#include "platform/rt/renew.h"

namespace {

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t ctrl_z = 0x1A;
constexpr std::uint16_t no_handle = 0xFFFF;

std::string_view record_name(const rt::text_file& f) {
    return std::string_view(f.name, strnlen(f.name, sizeof f.name));
}

// The error code of the open that just failed: what DOS answered when no
// report was made (2 for a missing file), 65535 after a report.
int failed_open_code() {
    return dos_io.dos_regs.ax != 0 ? dos_io.dos_regs.ax : 0xFFFF;
}

// Set in a file's driver data once a read of it failed.
constexpr std::size_t read_failed = 0;

// What the driver remembers across the files of a run.
struct driver_state {
    // Whether the sysop has been told of a drive that loses appended lines.
    bool caching_told = false;
};
constinit driver_state driver;

// The sysop hears once a run that the drive of a file appended under a
// turn caches what other machines append: a second machine's lines would be
// written over, and no error would say so.
void tell_if_appends_cached(std::int16_t handle, std::string_view name) {
    if (driver.caching_told || !dos::handle_is_remote(static_cast<std::uint16_t>(handle))) return;
    const std::string why = dos::name_caches_appends(name);
    if (why.empty()) return;
    driver.caching_told = true;
    trace_line("warning: " + std::string(name) + " is on " + why +
               ": nodes on other machines will lose lines appended to it");
}

// One DOS read of the file's buffer size into its buffer, as the count of
// bytes held. A failed read is the end of the file, for good: a later read
// that worked would go on after a gap, and a reader counting lines (the
// lines of PCBOARD.DAT) would take each line after it for the next one.
std::uint16_t read_block(rt::text_file& f) {
    if (f.user_data[read_failed] != 0) return 0;
    const int got = dos_read(static_cast<std::int16_t>(f.handle), f.buf_ptr, f.buf_size);
    if (got < 0) f.user_data[read_failed] = 1;
    return got > 0 ? static_cast<std::uint16_t>(std::min<int>(got, f.buf_size)) : 0;
}

// Appending nodes take turns: each holds this byte of the file, far beyond
// any text, from the moment it looks for the end until it has closed the
// file, so that two nodes never write their lines at the same end (the
// second over the first) of a caller log they share.
constexpr std::uint32_t append_turn_at = 0x7FFFFFFF;
constexpr int append_turn_tries = 400;  // 25 ms apart: ten seconds

void wait_for_append_turn(std::int16_t handle) {
    for (int attempt = 0; attempt < append_turn_tries; ++attempt) {
        const dos::result r =
            dos::lock(static_cast<std::uint16_t>(handle), append_turn_at, 1, false);
        // A file system without locks: as before locks, untaken.
        if (!r.carry || r.ax != dos::err_lock_violation) return;
        delay_ms(25);
    }
}

// Opens name for writing at the end of its text, made empty first when it
// is missing. A missing file is made only while it is still missing and then
// opened as any node opens it: a create that cut the file would lose the
// lines of a node that made it since the look.
std::int16_t open_for_append(std::string_view name, const void* no_bytes) {
    if (!dos_exists(name)) {
        const std::int16_t made = dos_create_new(name);
        if (made != -1) {
            dos_close(made);
        } else if (dos_io.dos_regs.ax != dos::err_file_exists) {
            return -1;
        }
    }
    const std::int16_t handle = dos_open(name, 2);
    if (handle == -1) return -1;
    tell_if_appends_cached(handle, name);
    // Given up again when the file is closed.
    wait_for_append_turn(handle);
    dos_lseek(handle, 0, 2);
    const std::uint32_t size = dos_result();
    dos_seek_text_end(handle);
    // Cut the file after the new end, so that bytes the old end-of-file
    // mark hid cannot surface after the new text.
    if (dos_result() < size) dos_write(handle, no_bytes, 0);
    return handle;
}

// Nothing beyond the bytes read is ever looked at.
bool refill(rt::text_file& f) {
    f.buf_pos = 0;
    f.buf_end = 0;
    if (f.mode != rt::text_mode::input) return false;
    f.buf_end = read_block(f);
    return f.buf_end > 0;
}

// The next byte, not taken; -1 at the end of the data.
int peek(rt::text_file& f) {
    if (f.buf_pos >= f.buf_end && !refill(f)) return -1;
    return f.buf_ptr[f.buf_pos];
}

}  // namespace

void assign_dos_text(rt::text_file& f, std::string_view name) {
    f.handle = no_handle;
    f.mode = rt::text_mode::closed;
    f.buf_size = sizeof f.buffer;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.buf_ptr = f.buffer;
    f.in_out_func = nullptr;
    f.flush_func = nullptr;
    f.close_func = nullptr;
    rt::assign_driver(f, name.substr(0, 64), dos_text_open);
}

void reset_text_driver() {
    driver = {};
}

int dos_text_open(rt::text_file& f) {
    f.user_data[read_failed] = 0;
    const std::string_view name = record_name(f);
    std::int16_t handle = -1;
    switch (f.mode) {
        case rt::text_mode::input:
            handle = dos_open(name, 0);
            break;
        case rt::text_mode::inout:
            handle = open_for_append(name, f.buffer);
            f.mode = rt::text_mode::output;
            break;
        default:
            handle = dos_create(name);
            break;
    }
    f.buf_pos = 0;
    f.buf_end = 0;
    if (handle == -1) {
        f.handle = no_handle;
        f.mode = rt::text_mode::closed;
        return failed_open_code();
    }
    f.handle = static_cast<std::uint16_t>(handle);
    f.in_out_func = f.mode == rt::text_mode::input ? dos_text_read : dos_text_write;
    f.flush_func = dos_text_flush;
    f.close_func = dos_text_close;
    return 0;
}

int dos_text_read(rt::text_file& f) {
    f.buf_end = read_block(f);
    f.buf_pos = 0;
    return 0;
}

int dos_text_write(rt::text_file& f) {
    const std::uint16_t count = std::min(f.buf_pos, f.buf_size);
    dos_write(static_cast<std::int16_t>(f.handle), f.buf_ptr, count);
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

// Text reaches DOS only when the buffer is full and at close.
int dos_text_flush(rt::text_file&) {
    return 0;
}

int dos_text_close(rt::text_file& f) {
    dos_close(static_cast<std::int16_t>(f.handle));
    f.handle = no_handle;
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

bool try_open(rt::text_file& f, text_open how, bool drop_pending) {
    if (drop_pending) rt::io_result();
    const bool checks = rt::io.io_checks;
    rt::io.io_checks = false;
    switch (how) {
        case text_open::read:
            rt::reset(f);
            break;
        case text_open::write:
            rt::rewrite(f);
            break;
        case text_open::append:
            rt::append(f);
            break;
    }
    const bool opened = rt::io_result() == 0;
    rt::io.io_checks = checks;
    return opened;
}

void reset_text_file(rt::text_file& f) {
    rt::renew(f);
}

bool create_empty_file(std::string_view name) {
    const std::int16_t handle = dos_create(name.substr(0, 64));
    if (handle == -1) return false;
    dos_close(handle);
    return true;
}

void fast_read_line(rt::text_file& f, string255& text, int limit) {
    const std::size_t keep = static_cast<std::size_t>(std::clamp(limit, 1, 256) - 1);
    text.clear();
    bool at_end = false;
    for (;;) {
        const int c = peek(f);
        if (c < 0 || c == ctrl_z) {
            at_end = true;
            break;
        }
        ++f.buf_pos;
        if (c == cr) continue;
        if (c == lf) break;
        if (text.size() >= keep) break;  // dropped; the line goes on next time
        text.push_back(static_cast<char>(c));
    }
    if (at_end && text.empty()) text = static_cast<char>(ctrl_z);
}

char fast_read_char(rt::text_file& f) {
    const int c = peek(f);
    if (c < 0 || c == ctrl_z) return static_cast<char>(ctrl_z);
    ++f.buf_pos;
    return static_cast<char>(c);
}

bool fast_eof(rt::text_file& f) {
    const int c = peek(f);
    return c < 0 || c == ctrl_z;
}
