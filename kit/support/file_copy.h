// Copying and moving files, and the download security check on a file.
// (The copy through a memory buffer, the copy-and-delete fallback of a move
// and the security file's records join this unit later.)
#pragma once

#include <string_view>

// Moves source to destination (each cut to 65 characters); when the move
// fails the source stays where it was.
void move_file(std::string_view source, std::string_view destination);

// Whether the caller may have file_name (cut to 128) by the download security
// file security_file (cut to 50); a refusal has been shown and logged.
bool check_file_access(std::string_view file_name, std::string_view security_file);
