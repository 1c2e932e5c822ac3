// The download security check: whether the caller may have a file, by the
// download security file that PCBOARD.DAT names, whose records can ask a
// minimum security level and a password for a directory and a file pattern.
#pragma once

#include <string_view>

// Whether the caller may have file_name (cut to 128) by the download security
// file security_file (cut to 50); a refusal has been shown and logged.
bool check_file_access(std::string_view file_name, std::string_view security_file);
