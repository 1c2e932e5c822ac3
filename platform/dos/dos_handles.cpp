// DOS's handle table and the sharing checks of an open that takes a handle.
#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_handles.h"

#include <unistd.h>

#include <array>

#include "platform/dos/dos_host.h"
#include "platform/dos/dos_sharing.h"

namespace dos {

namespace {

constexpr std::array<open_file, handle_limit> make_table() {
    std::array<open_file, handle_limit> t{};
    constexpr device standard[5] = {device::console, device::console, device::console, device::aux,
                                    device::printer};
    for (int h = 0; h < 5; ++h) {
        t[h].used = true;
        t[h].dev = standard[h];
    }
    return t;
}
// The handle table: the five standard devices, then the files.
struct handles_state {
    std::array<open_file, handle_limit> handles = make_table();
};
constinit handles_state table;

// Whether the entry is an open of the file st describes.
bool is_file(open_file& f, const struct stat& st) {
    if (!f.used || f.fd < 0) return false;
    if (!f.identity_known) {
        struct stat own;
        if (no_eintr([&] { return ::fstat(f.fd, &own); }) != 0) return false;
        f.identity_known = true;
        f.host_dev = own.st_dev;
        f.host_ino = own.st_ino;
    }
    return f.host_dev == st.st_dev && f.host_ino == st.st_ino;
}

bool conflicts_here(const struct stat& st, std::uint8_t access, std::uint8_t sharing) {
    for (open_file& f : table.handles) {
        if (!is_file(f, st)) continue;
        if (!may_share(f.access, f.sharing, access, sharing, read_only_mode(st.st_mode))) {
            return true;
        }
    }
    return false;
}

}  // namespace

open_file* slot(std::uint16_t handle) {
    if (handle >= handle_limit || !table.handles[handle].used) return nullptr;
    return &table.handles[handle];
}

int free_slot() {
    for (int h = 0; h < handle_limit; ++h) {
        if (!table.handles[h].used) return h;
    }
    return -1;
}

void release(open_file& f) {
    // close() is not repeated on EINTR: Linux has released the descriptor by then.
    if (f.mark_fd >= 0 && f.mark_fd != f.fd) ::close(f.mark_fd);
    // The test above keeps a descriptor that serves as both fd and mark_fd from being closed
    // twice. A free entry has -1 in both, so releasing it closes nothing.
    if (f.fd >= 0) ::close(f.fd);
    f = open_file{};
}

bool open_here(const struct stat& st) {
    for (open_file& f : table.handles) {
        if (is_file(f, st)) return true;
    }
    return false;
}

result open_device(device dev) {
    int h = free_slot();
    if (h < 0) return result::error(err_too_many_open_files);
    table.handles[h] = open_file{};
    table.handles[h].used = true;
    table.handles[h].dev = dev;
    return result::ok(std::uint16_t(h));
}

namespace {

// Sets the open's sharing marks on mark_fd (-1: a file that takes none) and
// fills handle h; nullptr, with both descriptors closed, when another
// process's marks stand against it.
open_file* mark_and_fill(int h, int fd, int mark_fd, std::uint8_t access, std::uint8_t sharing,
                         bool regular) {
    if (!mark_open(mark_fd, access, sharing)) {
        if (mark_fd != fd) ::close(mark_fd);
        ::close(fd);
        return nullptr;
    }
    open_file& f = table.handles[h];
    f = open_file{};
    f.used = true;
    f.fd = fd;
    f.mark_fd = mark_fd;
    f.access = access;
    f.sharing = sharing;
    f.regular = regular;
    return &f;
}

}  // namespace

result take_slot(int h, int fd, const struct stat& st, std::uint8_t access, std::uint8_t sharing,
                 bool fd_reads) {
    if (conflicts_here(st, access, sharing)) {
        ::close(fd);
        return result::error(err_sharing_violation);
    }
    const bool regular = S_ISREG(st.st_mode);
    open_file* f = mark_and_fill(h, fd, regular ? mark_descriptor(fd, fd_reads) : -1, access,
                                 sharing, regular);
    if (f == nullptr) return result::error(err_sharing_violation);
    f->identity_known = true;
    f->host_dev = st.st_dev;
    f->host_ino = st.st_ino;
    return result::ok(std::uint16_t(h));
}

result take_new_slot(int h, int fd, std::uint8_t access, std::uint8_t sharing) {
    if (mark_and_fill(h, fd, mark_descriptor(fd, access_reads(access)), access, sharing, true) ==
        nullptr)
        return result::error(err_sharing_violation);
    return result::ok(std::uint16_t(h));
}

void reset_handles() {
    // The host's descriptors are let go first.
    for (open_file& f : table.handles) release(f);
    table = {};
}

}  // namespace dos
