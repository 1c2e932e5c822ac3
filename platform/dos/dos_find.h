// DOS directory entries on the host disk: a file's attributes (4300h) and
// the directory search (4Eh/4Fh) with DOS's 8.3 wildcard matching.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace dos {

// File attributes.
enum attribute : std::uint8_t {
    attr_read_only = 0x01,
    attr_hidden = 0x02,
    attr_system = 0x04,
    attr_volume = 0x08,
    attr_directory = 0x10,
    attr_archive = 0x20,
};

result get_attributes(std::string_view name);  // 4300h; CX in AX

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

// Ends every unfinished directory search (part of reset_files).
void forget_searches();

}  // namespace dos
