// DOS's handle table: 20 handles, 0 to 4 the standard devices, files from 5,
// each entry a device or a host file with its access and sharing mode.
// Internal to platform/dos; the services in dos_files.cpp use it.
#pragma once

#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "define _FILE_OFFSET_BITS 64 before the first include"
#endif

#include <sys/stat.h>

#include <cstdint>

#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_files.h"

namespace dos {

inline constexpr std::uint16_t handle_limit = 20;  // DOS's default table, devices included

struct open_file {
    bool used = false;
    device dev = device::none;  // a character device instead of a host file
    int fd = -1;
    int mark_fd = -1;  // holds this open's sharing marks: fd itself, a read-only twin, or none
    std::uint8_t access = access_read_write;
    std::uint8_t sharing = share_compat;
    // Which file it is, for the checks among this process's opens; a file
    // this process has just made is asked only when one needs it.
    bool identity_known = false;
    dev_t host_dev = 0;
    ino_t host_ino = 0;
    // A regular file's position is kept here, not in the host descriptor:
    // a seek is only arithmetic, and reads and writes say where they go.
    bool regular = false;
    off_t pos = 0;
};

// The entry of an open handle, nullptr for a handle that is not open.
open_file* slot(std::uint16_t handle);
// The lowest free handle, -1 when the table is full.
int free_slot();
// Closes the entry's host file and frees it.
void release(open_file& f);

// Opens a device in a free handle.
result open_device(device dev);
// Puts an opened host file into handle h (free) after the sharing checks
// against this process's opens and the other processes'; closes fd when it
// may not be open with this access and sharing (error 32).
// fd_reads: fd was opened for reading (a writer's open may be, for its marks).
result take_slot(int h, int fd, const struct stat& st, std::uint8_t access, std::uint8_t sharing,
                 bool fd_reads);
// take_slot for a regular file this process has just made (an exclusive
// create): no open of this process can be of it, and no fstat is needed.
result take_new_slot(int h, int fd, std::uint8_t access, std::uint8_t sharing);
// Whether this process has the file open.
bool open_here(const struct stat& st);

// Closes every file and gives handles 0 to 4 back to the devices (part of reset_files).
void reset_handles();

}  // namespace dos
