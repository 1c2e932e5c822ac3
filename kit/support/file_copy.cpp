#include "kit/support/file_copy.h"

#include "platform/dos/dos_files.h"

// TODO(stand-in): until the file copy lands, a move is a plain DOS rename;
// there is no copy-and-delete fallback for another drive or an existing
// destination, and the moved file keeps its date.
void move_file(std::string_view source, std::string_view destination) {
    dos::rename(source.substr(0, 65), destination.substr(0, 65));
}

// TODO(stand-in): until the download security check lands, no record covers
// any file, so every file is allowed.
bool check_file_access(std::string_view /*file_name*/, std::string_view /*security_file*/) {
    return true;
}
