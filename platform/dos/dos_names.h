// DOS names on the Linux disk. '\' and '/' both separate; "X:" selects a drive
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

namespace dos {

struct host_path {
    std::string path;        // the host path (existing spelling where one matched)
    std::uint16_t error = 0; // 0, or 3 (a directory on the way is missing), 15
    bool exists = false;     // the last component exists
};

// Maps a DOS name to the host. The last component need not exist; when it
// does not, its spelling is the one given.
host_path map_name(std::string_view dos_name);

// Tells the cache that the door created, removed or renamed a host entry.
void names_entry_added(const std::string& host_path);
void names_entry_removed(const std::string& host_path);
void names_forget_all();

// Current drive and directory as DOS shows them ("C:\PCB").
std::string current_directory();           // 47h, with the drive
std::uint16_t change_directory(std::string_view dos_name);  // 3Bh: 0 or DOS error
char current_drive();                      // 'A'..'Z'
std::uint16_t change_drive(char letter);   // 0Eh: 0 or 15

// The DOS name (drive and path) for a host path, when a drive covers it.
std::string dos_name_for(const std::string& host_path);

}  // namespace dos
