// DOS file services on the host disk, with 16-bit handles numbered as DOS
// numbers them: 0 to 4 are the standard devices (0 input, 1 output, 2 error,
// 3 auxiliary, 4 printer), files get 5 and up; the table holds 20 handles,
// the five devices included, as DOS's default handle table.
// Names are DOS names (see dos_names.h). Every call returns the registers as
// DOS leaves them: carry set and AX = DOS error code on failure. The devices
// behind handles 0 to 4 are in dos_devices.h, the attributes that create
// takes and the directory search in dos_find.h, the faults tests inject in
// dos_faults.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_faults.h"
#include "platform/dos/dos_find.h"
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
// `to` first. Errors as for rename, except that `from`, the caller's own new
// file, is looked for among this process's opens only; a `to` that is open
// (anywhere) is 32; a `to` that is read-only, that is no regular file of one
// name (a directory, a symbolic link, a file with further hard links) or
// whose owner or group this process cannot give away is 5, and nothing moves.
result replace(std::string_view from, std::string_view to);
// 5Ch: locks (AL = 0) or unlocks (AL = 1) length bytes from offset of an
// open file, against every other process of the door (SHARE's record
// locks). A region another process holds is 33 (lock violation), at once.
// Closing the handle gives its locks up.
result lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool unlock);

// IOCTL 440Ah: whether the handle is a file on a network drive (a network
// file system of the host: other machines may write it).
bool handle_is_remote(std::uint16_t handle);
// Why the drive that holds the named file (or would: it need not exist)
// loses what nodes on other machines append under a lock, in a few words
// (host::mount_caches_appends), or empty: a local disk, a device, an
// unknown name, a network mount whose client caches nothing known to.
std::string name_caches_appends(std::string_view name);

// The host file behind an open handle, -1 when none (for the platform only).
int host_fd(std::uint16_t handle);

// For tests: closes every file, gives handles 0 to 4 back to the devices and
// clears searches, injected errors, call counts, the console hooks and the
// directory claim.
void reset_files();

}  // namespace dos
