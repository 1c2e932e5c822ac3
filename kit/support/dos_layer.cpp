#include "kit/support/dos_layer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kit/support/clocks.h"
#include "kit/support/door_log.h"
#include "kit/support/trace.h"
#include "platform/bios/bios_timer.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/system.h"
#include "platform/rt/textfile.h"
#include "platform/screen/terminal.h"

constinit dos_layer_state dos_io;

namespace {

constexpr std::uint16_t carry_flag = 0x0001;
constexpr std::uint8_t ctrl_z = 0x1A;

// What the layer keeps beside the register block.
struct layer_state {
    // What DOS takes from DS:DX for reads and writes; the register block has no
    // room for a host pointer.
    void* transfer_buffer = nullptr;
    // The disk transfer area that find-first fills.
    dos::find_data find_area;
    // Drives whose "invalid drive" the sysop has been told how to mend (bit 0
    // for A:), once each: the reports of every retry say the rest.
    std::uint32_t drives_hinted = 0;
};
constinit layer_state layer;

// A decimal number as the old run-time's Val read it: leading spaces, an
// optional sign, digits, nothing after them, and the value within 16 bits.
bool parse_int16(std::string_view text, std::int16_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    std::int32_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > 32768) return false;
    }
    if (negative) v = -v;
    if (v > 32767) return false;
    value = static_cast<std::int16_t>(v);
    return true;
}

// Issues the DOS service prepared in dos_regs (AH selects it) and sets AX and
// the carry flag as DOS leaves them. DX changes only where DOS returns a value
// in it (the new position of a seek).
void issue_call() {
    const auto service = static_cast<std::uint8_t>(dos_io.dos_regs.ax >> 8);
    const auto al = static_cast<std::uint8_t>(dos_io.dos_regs.ax & 0xFF);
    dos::result r;
    switch (service) {
        case 0x3C:
            r = dos::create(dos_io.dos_file_name.view(), dos_io.dos_regs.cx);
            break;
        case 0x3D:
            r = dos::open(dos_io.dos_file_name.view(), al);
            break;
        case 0x5B:
            r = dos::create_new(dos_io.dos_file_name.view(), dos_io.dos_regs.cx);
            break;
        case 0x3E:
            r = dos::close(dos_io.dos_regs.bx);
            break;
        case 0x3F:
            r = dos::read(dos_io.dos_regs.bx, layer.transfer_buffer, dos_io.dos_regs.cx);
            break;
        case 0x40:
            r = dos::write(dos_io.dos_regs.bx, layer.transfer_buffer, dos_io.dos_regs.cx);
            break;
        case 0x41:
            r = dos::remove(dos_io.dos_file_name.view());
            break;
        case 0x42: {
            const std::uint32_t position =
                (std::uint32_t(dos_io.dos_regs.cx) << 16) | dos_io.dos_regs.dx;
            r = dos::lseek(dos_io.dos_regs.bx, static_cast<std::int32_t>(position), al);
            if (!r.carry) dos_io.dos_regs.dx = r.dx;
            break;
        }
        case 0x4E:
            r = dos::find_first(dos_io.dos_file_name.view(), dos_io.dos_regs.cx, layer.find_area);
            break;
        default:
            r = dos::result::error(dos::err_invalid_function);
            break;
    }
    dos_io.dos_regs.ax = r.ax;
    if (r.carry) {
        dos_io.dos_regs.flags |= carry_flag;
    } else {
        dos_io.dos_regs.flags &= ~carry_flag;
    }
}

// The prepared call, then its report when it failed.
void dos_call(dos_operation op) {
    issue_call();
    report_dos_error(op);
}

// Leaves the register block as a reported failure leaves it, for the calls
// that fail before DOS is asked (an empty name, no attempts allowed).
std::int16_t fail_without_call() {
    dos_io.dos_regs.ax = 0xFFFF;
    dos_io.dos_regs.flags |= carry_flag;
    return -1;
}

void record_handle_name(std::uint16_t handle) {
    if (handle >= 2 && handle <= 10) dos_io.handle_names[handle - 2] = dos_io.dos_file_name;
}

bool sharing_available() {
    return (dos::version() & 0xFF) >= 3;
}

// The report's form is fixed, and its DOS name may read nothing like the
// host's (a drive letter, a path in capitals): the sysop's own copies (the
// door log, and standard error when no terminal shows the screen) get the
// host's path on a line of its own. Not while the report goes to the debug
// log, whose lines are the DOS program's.
void note_host_file() {
    if (diag.trace_out != &rt::std_files.std_output) return;
    const dos::host_path h = dos::map_name(dos_io.dos_file_name.view());
    if (h.error == dos::err_invalid_drive || h.path.empty() ||
        h.path == dos_io.dos_file_name.view())
        return;
    const std::string note = " host file: " + h.path;
    door_log_report(note + "\n");
    video::screen_local_note(note);
}

// An invalid drive never mends itself by waiting: the one thing that helps
// is the setting that maps it.
void hint_invalid_drive() {
    const std::string_view name = dos_io.dos_file_name.view();
    char letter = name.size() >= 2 && name[1] == ':' ? name[0] : dos::current_drive();
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return;
    const std::uint32_t bit = 1u << (letter - 'A');
    if ((layer.drives_hinted & bit) != 0) return;
    layer.drives_hinted |= bit;
    const std::string setting = std::string("KESTREL_DRIVE_") + letter;
    // A drive with a setting is there (a missing directory is a missing path).
    if (!dos::getenv(setting).empty()) return;
    sysop_line(std::string("drive ") + letter + ": is not mapped: set " + setting +
               " to the host directory that holds its files");
}

}  // namespace

void init_dos_layer() {
    dos_io = {};
    layer = {};
    std::int16_t value = 0;
    if (!parse_int16(dos::getenv("RETRY_COUNT"), value) || value == 0) value = 5;
    dos_io.retry_count = value;
}

void set_dos_name(std::string_view name) {
    while (!name.empty() && static_cast<std::uint8_t>(name.back()) <= 32) name.remove_suffix(1);
    dos_io.dos_file_name = name;
}

void report_dos_error(dos_operation op) {
    dos_io.dos_last_error = dos_io.dos_regs.ax;
    if (!dos_io.dos_regs.carry()) return;
    std::string error_text;
    switch (dos_io.dos_regs.ax) {
        case dos::err_file_not_found:
            error_text = "FILE NOT FOUND";
            break;
        case dos::err_path_not_found:
            error_text = "DIR NOT FOUND";
            break;
        case dos::err_access_denied:
            error_text = "ACCESS DENIED";
            break;
        default:
            error_text = std::to_string(dos_io.dos_regs.ax);
            break;
    }
    std::string line = " DOS error [";
    line += error_text;
    line += "] on file [";
    line += dos_io.dos_file_name.view();
    line += "] during [";
    line += operation_names[op];
    line += "]";
    trace_line(line);
    note_host_file();
    if (dos_io.dos_regs.ax == dos::err_invalid_drive) hint_invalid_drive();
    dos_io.dos_regs.ax = 0xFFFF;
    busy_wait_ms(3000);
}

std::int16_t dos_open(std::string_view name, std::uint8_t mode, std::uint8_t sharing) {
    if (dos_io.retry_count < 1) return fail_without_call();
    for (int attempt = 1; attempt <= dos_io.retry_count; ++attempt) {
        dos_io.dos_regs.ax = 0x3D00 + mode;
        if (sharing_available()) dos_io.dos_regs.ax += sharing;
        set_dos_name(name);
        if (dos_io.dos_file_name.empty()) return fail_without_call();
        issue_call();
        if (!dos_io.dos_regs.carry()) {
            record_handle_name(dos_io.dos_regs.ax);
            return static_cast<std::int16_t>(dos_io.dos_regs.ax);
        }
        // A missing file is an answer, not a failure: no report, no pause.
        if (dos_io.dos_regs.ax == dos::err_file_not_found) return -1;
        report_dos_error(op_open);
        if (dos_io.dos_last_error == dos::err_path_not_found) return -1;
    }
    return -1;
}

std::int16_t dos_create(std::string_view name) {
    set_dos_name(name);
    if (dos_io.dos_file_name.empty()) return fail_without_call();
    dos_io.dos_regs.ax = 0x3C00;
    dos_io.dos_regs.cx = 0;
    dos_call(op_creat);
    if (dos_io.dos_regs.carry()) return -1;
    record_handle_name(dos_io.dos_regs.ax);
    return static_cast<std::int16_t>(dos_io.dos_regs.ax);
}

std::int16_t dos_create_new(std::string_view name) {
    set_dos_name(name);
    if (dos_io.dos_file_name.empty()) return fail_without_call();
    dos_io.dos_regs.ax = 0x5B00;
    dos_io.dos_regs.cx = 0;
    issue_call();
    // Another node made it first: an answer, not a failure.
    if (dos_io.dos_regs.carry() && dos_io.dos_regs.ax == dos::err_file_exists) return -1;
    report_dos_error(op_creat);
    if (dos_io.dos_regs.carry()) return -1;
    record_handle_name(dos_io.dos_regs.ax);
    return static_cast<std::int16_t>(dos_io.dos_regs.ax);
}

int dos_read(std::int16_t handle, void* buffer, std::uint16_t count) {
    if (dos_io.retry_count < 1) return fail_without_call();
    for (int attempt = 1; attempt <= dos_io.retry_count; ++attempt) {
        dos_io.dos_regs.ax = 0x3F00;
        dos_io.dos_regs.bx = static_cast<std::uint16_t>(handle);
        dos_io.dos_regs.cx = count;
        layer.transfer_buffer = buffer;
        dos_call(op_read);
        if (!dos_io.dos_regs.carry()) return dos_io.dos_regs.ax;
        // Access denied is also what a region locked by another node gives:
        // worth another try. Anything else will not get better.
        if (dos_io.dos_last_error != dos::err_access_denied) return -1;
    }
    return -1;
}

void dos_write(std::int16_t handle, const void* buffer, std::uint16_t count) {
    dos_io.dos_regs.ax = 0x4000;
    dos_io.dos_regs.bx = static_cast<std::uint16_t>(handle);
    dos_io.dos_regs.cx = count;
    layer.transfer_buffer = const_cast<void*>(buffer);
    dos_call(op_write);
    dos_io.write_short = dos_io.dos_regs.carry() || dos_io.dos_regs.ax != count;
}

void dos_lseek(std::int16_t handle, std::int32_t position, std::uint8_t method) {
    const auto p = static_cast<std::uint32_t>(position);
    dos_io.dos_regs.ax = 0x4200 + method;
    dos_io.dos_regs.bx = static_cast<std::uint16_t>(handle);
    dos_io.dos_regs.cx = static_cast<std::uint16_t>(p >> 16);
    dos_io.dos_regs.dx = static_cast<std::uint16_t>(p);
    dos_call(op_lseek);
}

void dos_rseek(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method) {
    const std::uint32_t p = std::uint32_t(record) * size;
    dos_io.dos_regs.ax = 0x4200 + method;
    dos_io.dos_regs.bx = static_cast<std::uint16_t>(handle);
    dos_io.dos_regs.cx = static_cast<std::uint16_t>(p >> 16);
    dos_io.dos_regs.dx = static_cast<std::uint16_t>(p);
    dos_call(op_rseek);
}

std::uint32_t dos_result() {
    return (std::uint32_t(dos_io.dos_regs.dx) << 16) | dos_io.dos_regs.ax;
}

void dos_seek_text_end(std::int16_t handle) {
    dos_lseek(handle, 0, 2);
    if (dos_io.dos_regs.carry()) return;
    const std::int64_t last = std::int64_t(dos_result()) - 1;
    if (last < 0) return;  // empty: stays at 0
    // The start of the 128-byte block that holds the last byte. (The old
    // code kept only 24 bits of it, which would send an append into the
    // middle of a file past 16 MB.)
    const std::int64_t block = last & ~std::int64_t(0x7F);
    dos_lseek(handle, static_cast<std::int32_t>(block), 0);
    std::uint8_t bytes[128];
    const int got = dos_read(handle, bytes, sizeof bytes);
    if (got < 0) {
        // The block could not be read: append at the very end rather than
        // guess where the text stops.
        dos_lseek(handle, 0, 2);
        return;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(got), sizeof bytes);
    std::size_t i = 0;
    while (i < n && bytes[i] != ctrl_z) ++i;
    dos_lseek(handle, static_cast<std::int32_t>(block + std::int64_t(i)), 0);
}

void dos_close(std::int16_t handle) {
    dos_io.dos_regs.ax = 0x3E00;
    dos_io.dos_regs.bx = static_cast<std::uint16_t>(handle);
    issue_call();
}

void dos_delete(std::string_view name) {
    set_dos_name(name);
    if (dos_io.dos_file_name.empty()) return;
    dos_io.dos_regs.ax = 0x4100;
    issue_call();
}

bool dos_exists(std::string_view name) {
    while (!name.empty() && static_cast<std::uint8_t>(name.back()) <= 32) name.remove_suffix(1);
    set_dos_name(name);
    if (dos_io.dos_file_name.empty()) return false;
    dos_io.dos_regs.ax = 0x4E00;
    dos_io.dos_regs.cx = 0x3F;
    issue_call();
    const bool found = !dos_io.dos_regs.carry();
    if (diag.debug_mode) {
        std::string line = "dos_exists(";
        line += name;
        line += ")? -> ";
        line += found ? "TRUE" : "FALSE";
        trace_line(line);
    }
    return found;
}

void dos_getmem(std::uint8_t*& p, std::uint16_t size) {
    // In 32 bits: the old 16-bit sum asked for no memory at all for sizes
    // above 65520 and then cleared 64 K that it did not own.
    const auto paragraphs = static_cast<std::uint16_t>((std::uint32_t(size) + 15) / 16);
    const dos::result r = dos::alloc(paragraphs);
    if (r.carry) {
        std::string message = "\r\ndos_getmem: Can't allocate ";
        message += std::to_string(size);
        message += " bytes.\r\nLargest available block is ";
        message += std::to_string(std::uint32_t(r.dx) * 16);
        message += " bytes.";
        rt::write(rt::std_files.std_output, message);
        rt::halt(99);
    }
    p = dos::segment_pointer(r.ax);
    if (p != nullptr) std::memset(p, 0, size);
}

void dos_freemem(std::uint8_t*& p) {
    if (p == nullptr) return;
    dos::free(dos::pointer_segment(p));
    p = nullptr;
}

std::uint32_t dos_maxavail() {
    const dos::result r = dos::alloc(0xFFFF);
    if (!r.carry) {
        // An arena with a whole megabyte free can grant this.
        dos::free(r.ax);
        return std::uint32_t(0xFFFF) * 16;
    }
    return std::uint32_t(r.dx) * 16;
}

std::uint16_t clock_ms() {
    const auto ticks = static_cast<std::uint16_t>(bios::tick_count());
    return static_cast<std::uint16_t>(ticks * 55u);
}

void busy_wait_ms(std::uint16_t ms) {
    const std::uint16_t start = clock_ms();
    const std::uint32_t end = std::uint32_t(start) + ms;
    for (;;) {
        const std::uint16_t now = clock_ms();
        if (now > end || now < start) return;
        // What is left, up to the clock's wrap, in one wait rather than one
        // per tick: a key or the line may end it sooner, and then the clock
        // is looked at again.
        const std::uint32_t until = std::min<std::uint32_t>(end + 1, 0x10000);
        yield_for(static_cast<std::int32_t>(until - now));
    }
}

std::string host_path_dos_name(const std::string& path) {
    std::string best_drive;
    std::size_t best_length = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string dir = dos::getenv(std::string("KESTREL_DRIVE_") + letter);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (dir.empty() || dir.size() <= best_length) continue;
        if (path.compare(0, dir.size(), dir) != 0) continue;
        if (dir != "/" && path.size() > dir.size() && path[dir.size()] != '/') continue;
        best_drive = std::string(1, letter) + ":";
        best_length = dir == "/" ? 0 : dir.size();
    }
    if (best_drive.empty()) return "C:" + path;
    return best_drive + (path.size() > best_length ? path.substr(best_length) : "/");
}
