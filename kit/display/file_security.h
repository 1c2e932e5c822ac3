// The download security check: whether the caller may have a file, by the
// download security file that PCBOARD.DAT names. Each of its records (four
// comma-separated fields: directory, file pattern, minimum security level,
// password) covers a directory (empty: every directory) and the names that
// match its pattern (empty or "*.*": the whole directory); the first record
// that covers a file decides. A password of FREE or NOTIME is none.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rt/pstring.h"

// One record of the download security file, as read: the texts upper-cased,
// without a final backslash, at most 65 characters; FREE and NOTIME are an
// empty password; a level past 32767 is 32767; the end of the file reads as
// empty fields.
struct security_record {
    pstring<65> directory;
    pstring<65> pattern;
    std::int16_t level = 0;
    pstring<65> password;
};

// Reads the next record of the open READBAS file; a line that holds fewer
// than four fields takes the rest from the next line.
void read_security_record(security_record& record);

// Whether the caller may have file_name (cut to 128) by the download security
// file security_file (cut to 50); a refusal has been shown and logged. A
// security file that cannot be opened ends the door (fatal error 701).
bool check_file_access(std::string_view file_name, std::string_view security_file);

// Whether the caller may enter area (each text cut to 128): a caller below
// level is refused with refusal + " (" + area + ")"; with a password the
// caller is asked for it (up to 20 characters, shown as dots) and refused on
// a wrong one, or without a word on an empty answer. The typed text is
// neither shown nor logged nor kept.
bool check_password(std::string_view area, std::int16_t level, std::string_view password,
                    std::string_view refusal);
