// The kit's own file access: a thin layer over the DOS file services that
// opens in deny-none sharing mode, reports every failure on trace_out with the
// file and the operation, pauses three seconds after each report and retries
// opens and reads, so that files shared by the nodes of a BBS survive a busy
// moment. Callers get DOS handles and byte counts, -1 meaning failure. Also the
// kit's DOS memory blocks, with the fatal out-of-memory message.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/cpu.h"
#include "platform/rt/pstring.h"

// The DOS layer's register block and what it remembers of the calls made
// through it.
struct dos_layer_state {
    // Attempts for dos_open and dos_read; below 1 every open and read fails at
    // once, without a DOS call and without a report.
    std::int16_t retry_count = 5;
    // The one register block of the layer: after a call AX holds the DOS result
    // (or -1 after a reported failure) and the carry flag tells failure.
    cpu::registers dos_regs;
    // The name being opened, created, deleted or tested; shown in reports.
    pstring<64> dos_file_name;
    // AX as the last report looked at it: the DOS error code of the last failure.
    std::uint16_t dos_last_error = 0;
    // The file name behind each of the DOS handles 2 to 10 (entry 0 = handle 2),
    // for the read and write failure messages; never cleared.
    pstring<64> handle_names[9];
    // Whether the last dos_write wrote fewer bytes than asked (or failed).
    bool write_short = false;
};
extern dos_layer_state dos_io;

// Operation codes of the reports, and their names as the reports show them.
enum dos_operation : std::uint8_t {
    op_open = 0,
    op_creat = 1,
    op_close = 2,
    op_times = 3,
    op_read = 4,
    op_write = 5,
    op_rseek = 6,
    op_lseek = 7,
    op_lock = 8,
    op_unlck = 9,
};
inline constexpr std::array<std::string_view, 10> operation_names = {
    "OPEN", "CREAT", "CLOSE", "TIMES", "READ", "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK",
};

// The layer's start-up step (for kit_init): the start values of the state
// above (no name, no error, no handle names), then retry_count from
// RETRY_COUNT (decimal, leading spaces allowed); 5 when unset, not a number
// or 0.
void init_dos_layer();

// Drops trailing characters of code 32 or less, cuts to 64 and makes the
// result dos_file_name.
void set_dos_name(std::string_view name);
// Reports the last call when its carry flag is set: the line on trace_out,
// AX := -1, the three-second pause. dos_last_error := AX in every case.
void report_dos_error(dos_operation op);

// Access mode 0 read, 1 write, 2 read/write. A missing file is -1 silently.
// Shared with every other opener unless sharing says otherwise (a DOS
// sharing mode, dos::share_deny_write for one writer at a time).
std::int16_t dos_open(std::string_view name, std::uint8_t mode, std::uint8_t sharing = 0x40);
std::int16_t dos_create(std::string_view name);
// Creates name only when it does not exist: -1 silently when it does.
std::int16_t dos_create_new(std::string_view name);
// Bytes read (0 at the end of the file), or -1.
int dos_read(std::int16_t handle, void* buffer, std::uint16_t count);
void dos_write(std::int16_t handle, const void* buffer, std::uint16_t count);
// Method 0 from the start, 1 from the current position, 2 from the end; the
// new position is dos_result().
void dos_lseek(std::int16_t handle, std::int32_t position, std::uint8_t method);
// Seeks to record * size (a 32-bit unsigned product).
void dos_rseek(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method);
// DX:AX of the last call.
std::uint32_t dos_result();
// Positions a text file for appending: on the first Ctrl-Z of its last
// 128-byte block, or at its end when that block holds none.
void dos_seek_text_end(std::int16_t handle);
// Errors of close and delete are ignored.
void dos_close(std::int16_t handle);
void dos_delete(std::string_view name);
// Whether a directory entry of any kind matches the name.
bool dos_exists(std::string_view name);

// A zero-filled DOS memory block of size bytes. When DOS has no block that
// large the process ends with exit code 99 after a message on standard output.
void dos_getmem(std::uint8_t*& p, std::uint16_t size);
// Returns the block (nothing for nullptr) and sets p to nullptr.
void dos_freemem(std::uint8_t*& p);
template <typename T>
void dos_getmem(T*& p, std::uint16_t size) {
    std::uint8_t* block = nullptr;
    dos_getmem(block, size);
    p = reinterpret_cast<T*>(block);
}
template <typename T>
void dos_freemem(T*& p) {
    std::uint8_t* block = reinterpret_cast<std::uint8_t*>(p);
    dos_freemem(block);
    p = nullptr;
}
// Size in bytes of the largest free DOS memory block.
std::uint32_t dos_maxavail();

// A host path (/var/log/kestrel.log) as a DOS name: through the drive whose
// KESTREL_DRIVE_<letter> directory holds it, else through C:, which is the
// host's root unless mapped elsewhere.
std::string host_path_dos_name(const std::string& path);

// BIOS ticks x 55 in 16 bits: a millisecond clock that wraps every 65,536 ms.
std::uint16_t clock_ms();
// Waits until clock_ms shows that ms have passed; ends early when the clock
// wraps. The wait sleeps (see yield_for) and looks at the clock after it.
void busy_wait_ms(std::uint16_t ms);
