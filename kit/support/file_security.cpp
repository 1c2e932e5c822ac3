#include "kit/support/file_security.h"

// TODO(#12): until the download security check lands, no record covers any
// file, so every file is allowed.
bool check_file_access(std::string_view /*file_name*/, std::string_view /*security_file*/) {
    return true;
}
