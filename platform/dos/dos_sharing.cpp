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

struct flock mark_lock(short type, int m, int count = 1) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = mark_base + m;
    fl.l_len = count;
    return fl;
}

// Marks m..m+count-1 in one lock: the host joins neighbouring locks of one
// open anyway, so this is the state that marking them one by one gives.
bool set_marks(int fd, int m, int count) {
    struct flock fl = mark_lock(F_RDLCK, m, count);
    return no_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); }) == 0;
}

void clear_marks(int fd) {
    struct flock fl = mark_lock(F_UNLCK, 0, 4);
    no_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); });
}

// Another open's lock that lies within the four mark bytes is marks of
// theirs; since the host joins neighbouring marks of one open, a lock may
// hold several. A lock of some other program (over the whole file, say)
// is not a mark.
bool within_marks(const struct flock& fl) {
    return fl.l_type != F_UNLCK && fl.l_start >= mark_base && fl.l_len > 0 &&
           fl.l_len <= mark_base + 4 - fl.l_start;
}

// Whether another open of the file holds mark m.
bool marked_elsewhere(int fd, int m) {
    struct flock fl = mark_lock(F_WRLCK, m);
    if (no_eintr([&] { return ::fcntl(fd, F_OFD_GETLK, &fl); }) != 0) return false;
    return within_marks(fl);
}

// Which of the marks m..m+count-1 other opens hold: one question for them
// all, and one for each only when something is there.
unsigned marked_elsewhere(int fd, int m, int count) {
    struct flock fl = mark_lock(F_WRLCK, m, count);
    if (no_eintr([&] { return ::fcntl(fd, F_OFD_GETLK, &fl); }) != 0) return 0;
    if (fl.l_type == F_UNLCK) return 0;
    if (count == 1) return within_marks(fl) ? 1u << m : 0u;
    unsigned held = 0;
    for (int k = 0; k < count; ++k)
        if (marked_elsewhere(fd, m + k)) held |= 1u << (m + k);
    return held;
}

// Runs of neighbouring marks in a set of them (bit m for mark m), each
// handed to f(first, count).
template <typename F>
bool each_run(unsigned set, F f) {
    for (int m = 0; m < 4;) {
        if (!(set & (1u << m))) {
            ++m;
            continue;
        }
        int count = 1;
        while (m + count < 4 && (set & (1u << (m + count)))) ++count;
        if (!f(m, count)) return false;
        m += count;
    }
    return true;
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

int mark_descriptor(int fd, bool fd_reads) {
    if (fd_reads) return fd;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return no_eintr(
        [&] { return ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

bool mark_open(int mark_fd, std::uint8_t access, std::uint8_t sharing) {
    if (mark_fd < 0) return true;
    const bool wanted[4] = {access_reads(access), access_writes(access), denies_read(sharing),
                            denies_write(sharing)};
    unsigned marks = 0;
    for (int m = 0; m < 4; ++m)
        if (wanted[m]) marks |= 1u << m;
    if (!each_run(marks, [&](int m, int count) { return set_marks(mark_fd, m, count); })) {
        // No such locks here (old kernel, some network file systems): the
        // open goes unmarked, as before sharing was enforced.
        clear_marks(mark_fd);
        return true;
    }
    // What would stand against this open: reading against "denies read",
    // writing against "denies write", and the other way round.
    unsigned against = 0;
    if (wanted[mark_reads]) against |= 1u << mark_denies_read;
    if (wanted[mark_writes]) against |= 1u << mark_denies_write;
    if (wanted[mark_denies_read]) against |= 1u << mark_reads;
    if (wanted[mark_denies_write]) against |= 1u << mark_writes;
    unsigned held = 0;
    each_run(against, [&](int m, int count) {
        held |= marked_elsewhere(mark_fd, m, count);
        return true;
    });
    if (held != 0) {
        clear_marks(mark_fd);
        return false;
    }
    return true;
}

bool open_elsewhere(const std::string& path) {
    int fd = no_eintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) return false;
    const bool held = marked_elsewhere(fd, mark_reads, 2) != 0;
    ::close(fd);
    return held;
}

}  // namespace dos
