// DOS names on the Linux disk. '\' and '/' both separate, but a name that
// starts with '/' and has no drive is a host path from the host's root; "X:" selects a drive
// that KESTREL_DRIVE_X maps to a host directory (C: is the host root when no
// mapping is set; another unmapped drive is error 15, invalid drive); a name
// without a drive is relative to the current directory. Each component is
// matched case-insensitively when its exact spelling does not exist, through a
// cache of directory listings that the door's own creates, deletes and renames
// keep true (and that is read again when a directory changes on the disk).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct host_path {
    std::string path;         // the host path (existing spelling where one matched)
    std::uint16_t error = 0;  // 0, or 3 (a directory on the way is missing), 15
    bool exists = false;      // the last component exists
};

// Maps a DOS name to the host, as an absolute host path. The last component
// need not exist; when it does not, its spelling is the one given. A name
// that cannot be a name (empty, control bytes, NUL bytes) and ".." above a
// drive's root are error 3. With several case variants on the host, the exact
// spelling wins, else the first in byte order.
host_path map_name(std::string_view dos_name);
// map_name through the listings already read only: from the first
// directory on the way that has none, each component is taken as spelt and
// spelt is set (exists is then false: nothing was asked). Where such a path
// opens, it is the one map_name gives, since the exact spelling wins: an
// open tries it first and reads no directory for it.
host_path map_name_at_hand(std::string_view dos_name, bool& spelt);

// The last component of a DOS name: what follows its last separator or drive.
std::string_view name_last_component(std::string_view dos_name);
// Whether two names are one to DOS: equal but for the case of ASCII letters.
bool same_dos_name(std::string_view a, std::string_view b);

// The drive a DOS name refers to: its own "X:" (upper-cased, not checked),
// else the current drive.
char name_drive(std::string_view dos_name);

// The entries of a host directory (without "." and ".."), sorted by byte
// order, from the cache when the directory has not changed since it was read.
// False when the directory cannot be read.
bool names_listing(const std::string& host_dir, std::vector<std::string>& names);

// Whether the host directory holds name in any spelling, as its cached
// listing shows (read when there is none yet), with no second reading on a
// miss: for names of this run's own making, such as temporary names, whose
// exact spelling the exclusive create checks anyway. False when the
// directory cannot be listed.
bool names_cached_entry(const std::string& host_dir, std::string_view name);

// Whether the cached listing of the directory of host_path (absolute, as
// map_name gives it) showed that entry as a regular file when it was read.
bool names_listed_as_file(const std::string& host_path);

// Tells the cache that the door created, removed or renamed a host entry.
void names_entry_added(const std::string& host_path);
void names_entry_removed(const std::string& host_path);
// Forgets every listing and the working directory, which this layer keeps
// from its own changes of directory: for when the disk or the directory
// changed behind its back (a test's fixture).
void names_forget_all();

// Power-on state: the cache empty, the drive settings read again at their
// next use, no drive chosen and no remembered directory per drive (the host's
// working directory stays as it is).
void reset_names();

// Current drive and directory as DOS shows them ("C:\PCB"). The current
// directory is the host's working directory; the current drive is the one
// chosen last (change_drive, change_directory) while its mapping holds that
// directory, else the drive whose mapping holds it most closely, else C.
std::string current_directory();  // 47h, with the drive
// 3Bh: 0 or DOS error (3, 15). For a drive other than the current one this
// sets that drive's remembered directory, as DOS keeps one per drive.
std::uint16_t change_directory(std::string_view dos_name);
char current_drive();                     // 'A'..'Z'
std::uint16_t change_drive(char letter);  // 0Eh: 0 or 15; goes to the drive's remembered directory

// The DOS name (drive and path) for a host path, when a drive covers it.
std::string dos_name_for(const std::string& host_path);

// The host directory that a drive is mounted on, "" for a drive that is not
// there. A relative KESTREL_DRIVE_X is taken from the directory the program
// started in.
std::string drive_host_root(char letter);

}  // namespace dos
