// DOS's sharing modes, within this process and between processes of the door.
#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_sharing.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_host.h"

namespace dos {

namespace {

bool denies_read(std::uint8_t s) {
    return s == share_deny_all || s == share_deny_read;
}
bool denies_write(std::uint8_t s) {
    return s == share_deny_all || s == share_deny_write;
}

// Other processes of the door see an open's access and sharing mode through
// open-file-description locks on four bytes far beyond any real data: a
// shared lock on "reads", "writes", "denies read", "denies write". An open
// first marks itself, then looks for the marks it conflicts with; two opens
// racing each other may then both fail, but never both succeed. Programs
// that do not mark their opens are not seen, nor do they see ours.
enum mark : int { mark_reads, mark_writes, mark_denies_read, mark_denies_write };
constexpr off_t mark_base = std::numeric_limits<off_t>::max() - 15;

struct flock mark_lock(short type, int m) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = mark_base + m;
    fl.l_len = 1;
    return fl;
}

bool set_mark(int fd, int m) {
    struct flock fl = mark_lock(F_RDLCK, m);
    return no_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); }) == 0;
}

void clear_marks(int fd) {
    struct flock fl = mark_lock(F_UNLCK, 0);
    fl.l_len = 4;
    no_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); });
}

// Whether another open of the file holds mark m.
bool marked_elsewhere(int fd, int m) {
    struct flock fl = mark_lock(F_WRLCK, m);
    if (no_eintr([&] { return ::fcntl(fd, F_OFD_GETLK, &fl); }) != 0) return false;
    // A lock of some other program over the whole file is not a mark.
    return fl.l_type != F_UNLCK && fl.l_start == mark_base + m && fl.l_len == 1;
}

}  // namespace

bool access_reads(std::uint8_t access) {
    return access == access_read || access == access_read_write;
}
bool access_writes(std::uint8_t access) {
    return access == access_write || access == access_read_write;
}

// Between sharing modes, each open's access must not be denied by the
// other's mode. Compatibility-mode opens mix freely with each other and with
// nothing else, except that reading a read-only file in compatibility mode
// counts as deny-write.
bool may_share(std::uint8_t old_access, std::uint8_t old_sharing, std::uint8_t access,
               std::uint8_t sharing, bool read_only_file) {
    if (old_sharing == share_compat && sharing == share_compat) return true;
    auto effective = [&](std::uint8_t a, std::uint8_t s) -> std::uint8_t {
        if (s == share_compat && a == access_read && read_only_file) return share_deny_write;
        return s;
    };
    old_sharing = effective(old_access, old_sharing);
    sharing = effective(access, sharing);
    if (old_sharing == share_compat || sharing == share_compat) return false;
    if (access_reads(access) && denies_read(old_sharing)) return false;
    if (access_writes(access) && denies_write(old_sharing)) return false;
    if (access_reads(old_access) && denies_read(sharing)) return false;
    if (access_writes(old_access) && denies_write(sharing)) return false;
    return true;
}

int mark_descriptor(int fd, std::uint8_t access) {
    if (access_reads(access)) return fd;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return no_eintr(
        [&] { return ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

bool mark_open(int mark_fd, std::uint8_t access, std::uint8_t sharing) {
    if (mark_fd < 0) return true;
    bool wanted[4] = {access_reads(access), access_writes(access), denies_read(sharing),
                      denies_write(sharing)};
    for (int m = 0; m < 4; ++m) {
        if (wanted[m] && !set_mark(mark_fd, m)) {
            // No such locks here (old kernel, some network file systems): the
            // open goes unmarked, as before sharing was enforced.
            clear_marks(mark_fd);
            return true;
        }
    }
    if ((wanted[mark_reads] && marked_elsewhere(mark_fd, mark_denies_read)) ||
        (wanted[mark_writes] && marked_elsewhere(mark_fd, mark_denies_write)) ||
        (wanted[mark_denies_read] && marked_elsewhere(mark_fd, mark_reads)) ||
        (wanted[mark_denies_write] && marked_elsewhere(mark_fd, mark_writes))) {
        clear_marks(mark_fd);
        return false;
    }
    return true;
}

bool open_elsewhere(const std::string& path) {
    int fd = no_eintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) return false;
    bool held = marked_elsewhere(fd, mark_reads) || marked_elsewhere(fd, mark_writes);
    ::close(fd);
    return held;
}

}  // namespace dos
