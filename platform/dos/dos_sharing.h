// DOS's sharing modes: which two opens of one file may stand together, and
// the marks through which other processes of the door see this one's opens.
// Internal to platform/dos.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// Whether an access mode (bits 0-2 of an open mode) reads, or writes.
bool access_reads(std::uint8_t access);
bool access_writes(std::uint8_t access);

// DOS's sharing table for two opens of one file (the old one and a new one);
// read_only_file: the file is DOS's read-only file.
bool may_share(std::uint8_t old_access, std::uint8_t old_sharing, std::uint8_t access,
               std::uint8_t sharing, bool read_only_file);

// A descriptor that can hold the marks of an open on the file behind fd:
// the marks are shared locks, which only a descriptor that reads can take,
// so fd itself when it reads (fd_reads), else a read-only twin opened
// through /proc (the caller closes it); -1 when there is none.
int mark_descriptor(int fd, bool fd_reads);
// Marks an open for other processes; false (and no marks) when it conflicts
// with one of theirs. A mark_fd of -1, or a file system without such locks,
// goes unmarked.
bool mark_open(int mark_fd, std::uint8_t access, std::uint8_t sharing);
// Whether another process of the door has the file open (for delete and rename).
bool open_elsewhere(const std::string& path);

}  // namespace dos
