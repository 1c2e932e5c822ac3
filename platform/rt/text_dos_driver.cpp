// The run-time's own text-file driver on the DOS file services.
#include "platform/rt/text_dos_driver.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/rt/io_result.h"

namespace rt {

namespace {

using io_state::err_read;
using io_state::err_write;

constexpr std::uint8_t ctrl_z = 0x1A;

// Positions a file opened for appending on the first Ctrl-Z of its last
// 128-byte block (or at its end) and cuts the file there, so the new text
// replaces the end-of-file mark and nothing old follows it.
int seek_text_end(std::uint16_t h) {
    dos::result r = dos::lseek(h, 0, 2);
    if (r.carry) return r.ax;
    std::uint32_t size = r.dx_ax();
    if (size == 0) return 0;
    std::uint32_t block = (size - 1) & 0x00FFFF80u;
    r = dos::lseek(h, static_cast<std::int32_t>(block), 0);
    if (r.carry) return r.ax;
    std::uint8_t tail[128];
    r = dos::read(h, tail, sizeof tail);
    if (r.carry) return err_read;
    std::uint16_t got = std::min<std::uint16_t>(r.ax, sizeof tail);
    std::uint16_t keep = 0;
    while (keep < got && tail[keep] != ctrl_z) ++keep;
    std::uint32_t pos = block + keep;
    r = dos::lseek(h, static_cast<std::int32_t>(pos), 0);
    if (r.carry) return r.ax;
    if (pos < size) {
        // A write of no bytes sets the end of the file at the position.
        r = dos::write(h, tail, 0);
        if (r.carry) return err_write;
    }
    return 0;
}

}  // namespace

int dos_driver_read(text_file& f) {
    f.buf_pos = 0;
    f.buf_end = 0;
    dos::result r = dos::read(f.handle, f.buf_ptr, f.buf_size);
    if (r.carry) return err_read;
    f.buf_end = std::min(r.ax, f.buf_size);
    return 0;
}

int dos_driver_write(text_file& f) {
    std::uint16_t count = std::min(f.buf_pos, f.buf_size);
    f.buf_pos = 0;
    if (count == 0) return 0;
    dos::result r = dos::write(f.handle, f.buf_ptr, count);
    if (r.carry || r.ax < count) return err_write;
    return 0;
}

int dos_driver_close(text_file& f) {
    std::uint16_t h = f.handle;
    f.handle = 0xFFFF;
    f.buf_pos = 0;
    f.buf_end = 0;
    // The standard devices stay open for the rest of the process.
    if (h <= 4) return 0;
    dos::result r = dos::close(h);
    return r.carry ? r.ax : 0;
}

int dos_driver_open(text_file& f) {
    const void* nul = std::memchr(f.name, 0, sizeof f.name);
    std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - f.name) : sizeof f.name;
    std::string_view name(f.name, length);
    f.buf_pos = 0;
    f.buf_end = 0;
    if (name.empty()) {
        if (f.mode == text_mode::input) {
            f.handle = 0;
            f.in_out_func = dos_driver_read;
            f.flush_func = nullptr;
        } else {
            // A device: each write procedure hands its text on at once.
            f.handle = 1;
            f.mode = text_mode::output;
            f.in_out_func = dos_driver_write;
            f.flush_func = dos_driver_write;
        }
        f.close_func = dos_driver_close;
        return 0;
    }
    dos::result r;
    switch (f.mode) {
        case text_mode::input:
            r = dos::open(name, dos::access_read);
            break;
        case text_mode::inout:
            r = dos::open(name, dos::access_read_write);
            break;
        default:
            r = dos::create(name, 0);
            break;
    }
    if (r.carry) return r.ax;
    f.handle = r.ax;
    if (f.mode == text_mode::inout) {
        int rc = seek_text_end(f.handle);
        if (rc != 0) {
            dos::close(f.handle);
            f.handle = 0xFFFF;
            return rc;
        }
        f.mode = text_mode::output;
    }
    // A disk file: text reaches DOS when the buffer is full and at close.
    f.in_out_func = f.mode == text_mode::input ? dos_driver_read : dos_driver_write;
    f.flush_func = nullptr;
    f.close_func = dos_driver_close;
    return 0;
}

}  // namespace rt
