// KESTREL's configuration file: a header of six lines (the serial driver
// choice, a title, a number and the three display-file names), then the
// level table, one row per security level with its ratios and the cap on the
// download allowance. The header is read at start-up; the table is scanned
// later for the caller's level, one row at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/support/door_log.h"
#include "platform/rt/pstring.h"
#include "platform/rt/real48.h"
#include "platform/rt/textfile.h"

namespace kestrel {

// One row of the level table, as read in free format.
struct level_row {
    std::int16_t level = 0;  // the security level the row applies to
    real48 byte_ratio;       // bytes down per byte up; 0 = not enforced
    real48 file_ratio;       // files down per file up; 0 = not enforced
    real48 message_ratio;    // calls per message written; 0 = not enforced
    real48 max_allowance;    // cap of the allowance in bytes
};

}  // namespace kestrel

// The configuration file and what has been read of it. It holds the file's
// record, which points into itself: reset_ratio_config builds it anew
// (renew) rather than assigning it.
struct ratio_config_state {
    // The configuration file, open from load_ratio_config until the table has
    // been read to its end without a match (left open after a match).
    rt::text_file ratio_config;

    // The header. Line 1 is the kit's serial-driver choice (it reads the line
    // itself); lines 2 and 3 are read and not used.
    string255 comm_driver_line;
    pstring<65> config_title;
    std::int32_t config_number = 0;
    pstring<64> allowance_display_file;
    pstring<64> file_ratio_display_file;
    pstring<64> message_ratio_display_file;

    // The row read last.
    kestrel::level_row ratio_level;

    // Whether the level table had a row for the caller.
    bool level_found = false;
};
extern ratio_config_state ratio_cfg;

// The start values: the file a closed record, the header empty, no row read.
void reset_ratio_config();

// The door log's fields for this run: the caller's level, the three ratios
// of the row, the allowance in bytes and in K (empty for what the run did not
// get to), and for the outcome file the minutes left as PCBOARD.SYS has them.
std::vector<door_log_field> ratio_log_fields();

// The kit's opener of the configuration file (set_config_opener): opens
// config_path as load_ratio_config does and reads line 1 for the kit, so
// that the file is read once in a run; false when it cannot be opened.
bool open_ratio_config_for_kit(string255& first_line);
// Opens config_path through the DOS text driver (unless the kit's look at
// line 1 opened it already) and reads the six header lines; the file stays
// open at line 7. A missing file, a read error or a line 3 without a number
// is a run-time error.
void load_ratio_config();
// Reads rows until the first one for the caller's USERS.SYS level, then
// enforces it and returns (the file stays open, no later row is read).
// Without such a row: "Security Level Not Found!" and the file is closed.
void enforce_level_table();
