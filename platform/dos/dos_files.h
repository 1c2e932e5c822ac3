// DOS file services on the host disk, with 16-bit handles numbered as DOS
// numbers them: 0 to 4 are the standard devices (0 input, 1 output, 2 error,
// 3 auxiliary, 4 printer), files get 5 and up; the table holds 20 handles,
// the five devices included, as DOS's default handle table.
// Names are DOS names (see dos_names.h). Every call returns the registers as
// DOS leaves them: carry set and AX = DOS error code on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace dos {

// Open modes (AL of service 3Dh): access in bits 0-2, sharing in bits 4-6.
enum open_access : std::uint8_t { access_read = 0, access_write = 1, access_read_write = 2 };
enum open_sharing : std::uint8_t {
    share_compat = 0x00,
    share_deny_all = 0x10,
    share_deny_write = 0x20,
    share_deny_read = 0x30,
    share_deny_none = 0x40,
};
// The AL of 3Dh for an access and a sharing mode.
constexpr std::uint8_t open_mode(open_access access, open_sharing sharing) {
    return std::uint8_t(std::uint8_t(access) | std::uint8_t(sharing));
}

// File attributes.
enum attribute : std::uint8_t {
    attr_read_only = 0x01,
    attr_hidden = 0x02,
    attr_system = 0x04,
    attr_volume = 0x08,
    attr_directory = 0x10,
    attr_archive = 0x20,
};

// DOS's rules on the host: a file without write permission is a read-only
// file (refused to writers, deleters and create, whoever runs the door); a
// host name with a leading dot is hidden; the sharing modes hold between the
// handles of this process and, through locks on the open files, between
// processes of the door. The device names CON, NUL, AUX, PRN, COM1-4 and
// LPT1-3 (any directory, any extension) open the devices of handles 0 to 4.
result open(std::string_view name, std::uint8_t mode);           // 3Dh; AX = handle
result create(std::string_view name, std::uint16_t attributes);  // 3Ch; AX = handle
// 5Bh: as create, but an existing file is left alone (error 80), so that two
// nodes making a shared file at once never empty each other's.
result create_new(std::string_view name, std::uint16_t attributes);
result close(std::uint16_t handle);                                           // 3Eh
result read(std::uint16_t handle, void* buffer, std::uint16_t count);         // 3Fh; AX = bytes
result write(std::uint16_t handle, const void* buffer, std::uint16_t count);  // 40h; AX = bytes
// 42h: method 0 from the start, 1 from the current position, 2 from the end;
// DX:AX = the new position.
result lseek(std::uint16_t handle, std::int32_t offset, std::uint8_t method);
result remove(std::string_view name);                       // 41h
result rename(std::string_view from, std::string_view to);  // 56h
// 5Ah: creates a new file of a name no file in the directory has (eight hex
// digits), opened for reading and writing; `name` receives the directory
// joined with that name. The directory may end in a backslash or not.
result create_temporary(std::string_view directory, std::uint16_t attributes, std::string& name);
// Puts file `from` in the place of the regular file `to` in one step (the
// host's atomic rename), or renames it when `to` does not exist. DOS had no
// such call; the door uses it so that a rewritten door file is never missing
// or half-written for the BBS. `from` takes over the mode, owner and group of
// `to` first. Errors as for rename; a `to` that is open is 32; a `to` that is
// read-only, that is no regular file of one name (a directory, a symbolic
// link, a file with further hard links) or whose owner or group this process
// cannot give away is 5, and nothing moves.
result replace(std::string_view from, std::string_view to);
result get_attributes(std::string_view name);  // 4300h; CX in AX
// 5Ch: locks (AL = 0) or unlocks (AL = 1) length bytes from offset of an
// open file, against every other process of the door (SHARE's record
// locks). A region another process holds is 33 (lock violation), at once.
// Closing the handle gives its locks up.
result lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool unlock);

// Find-first / find-next (4Eh / 4Fh). The pattern's last component may hold
// the wildcards * and ?, matched as DOS matches 8.3 names, case-insensitively:
// both sides become the 11 characters of a directory entry, the pattern as
// DOS parses it ('*' fills its field with '?'), a host name that is no 8.3
// name split at its last dot and cut to 8 and 3. A name without wildcards is
// first looked for whole. Entries come sorted by their upper-case names.
struct find_data {
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;  // DOS packed time and date
    std::uint16_t date = 0;
    std::uint32_t size = 0;
    char name[13] = {};  // as DOS shows it: upper case, a longer host name cut to 8.3
    // The search state (private to the service).
    std::uint32_t search_id = 0;
};
result find_first(std::string_view pattern, std::uint16_t attributes, find_data& data);
result find_next(find_data& data);

// Where writes to handles 1 and 2 (and the run-time's standard output) go:
// the local console takes this over; until then they go to the host's
// standard error. Reads of handle 0 come from the input hook (none: end of
// file).
using console_writer = void (*)(const char* bytes, std::size_t count);
void set_console_writer(console_writer w);
using console_reader = std::size_t (*)(char* bytes, std::size_t max);
void set_console_reader(console_reader r);

// The services a test can make fail, one counter and one pending fault each.
// A replace counts as a rename; a temporary file's create as a create.
enum class service : std::uint8_t {
    open,
    create,
    close,
    read,
    write,
    lseek,
    remove,
    rename,
    attributes,
    find,
};
inline constexpr std::size_t service_count = 10;

// For tests: the next `times` calls of the service fail with `code` before
// touching the disk. times = 0 clears; a negative count fails every call
// until cleared. With pass_first, that many calls first go through as usual
// (a read that fails half-way through a file). A write that fails with
// err_disk_full writes nothing and reports no error, as DOS answers a write
// to a full disk: a count of 0. A close that fails still closes the handle,
// as the host's close does.
void inject_error(service s, std::uint16_t code, int times, int pass_first = 0);
// Number of calls made so far of the service, for tests that count retries.
int call_count(service s);

// The host file behind an open handle, -1 when none (for the platform only).
int host_fd(std::uint16_t handle);

// For tests: closes every file, gives handles 0 to 4 back to the devices and
// clears searches, injected errors, call counts and the console hooks.
void reset_files();

// For the platform's own services: counts a call of the service and gives
// the injected error, when one is pending, in out.
bool take_injected_error(service s, result& out);
// Ends every unfinished directory search (part of reset_files).
void forget_searches();

}  // namespace dos
