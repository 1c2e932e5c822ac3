// The directory claim, as an open-file-description lock on the directory.
#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_claim.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "platform/dos/dos_host.h"
#include "platform/dos/dos_names.h"

namespace dos {

namespace {

// The claim this process holds: the directory it keeps open for it.
struct claim_state {
    // The directory held open for its claim; -1 when none.
    int claim_fd = -1;
    // Its host path, and whether its descriptor has been handed out for a
    // listing.
    std::string claim_path;
    bool claim_listed = false;
};
claim_state claim;

// One byte far beyond anything a directory could hold, so that no other
// program's lock is taken for a
constexpr off_t claim_byte = std::numeric_limits<off_t>::max() - 31;

struct flock claim_lock(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = claim_byte;
    fl.l_len = 1;
    return fl;
}

}  // namespace

claim_result claim_directory(std::string_view dos_name) {
    reset_claim();
    const host_path m = map_name(dos_name);
    if (m.error != 0 || !m.exists) return claim_result::unknown;
    const int fd = no_eintr(
        [&] { return ::open(m.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return claim_result::unknown;
    // The claim first, then the look for others: of two processes that
    // claim at once, each then sees the other's.
    struct flock own = claim_lock(F_RDLCK);
    if (no_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &own); }) != 0) {
        ::close(fd);
        return claim_result::unknown;
    }
    claim.claim_fd = fd;
    claim.claim_path = m.path;
    struct flock other = claim_lock(F_WRLCK);
    if (no_eintr([&] { return ::fcntl(fd, F_OFD_GETLK, &other); }) != 0)
        return claim_result::unknown;
    return other.l_type == F_UNLCK ? claim_result::alone : claim_result::shared;
}

int claimed_directory(const std::string& host_path, bool& rewind) {
    if (claim.claim_fd < 0 || host_path != claim.claim_path) return -1;
    rewind = claim.claim_listed;
    claim.claim_listed = true;
    return claim.claim_fd;
}

void reset_claim() {
    // The descriptor is the host's to let go; the rest is plain state.
    if (claim.claim_fd >= 0) ::close(claim.claim_fd);
    claim = {};
}

}  // namespace dos
