// DOS handle services (3Ch to 42h, 56h, 5Ah to 5Ch) on host files: opening
// and creating with DOS's rules, reading and writing devices and files, DOS's
// seek and write rules, record locks, delete and rename.
#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos_claim.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_handles.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_sharing.h"
#include "platform/dos/dos_untraced.h"
#include "platform/host/mounts.h"

namespace dos {

namespace {

int host_fstat(int fd, struct stat& st) {
    return no_eintr([&] { return ::fstat(fd, &st); });
}

off_t host_lseek(int fd, off_t offset, int whence) {
    return no_eintr([&] { return ::lseek(fd, offset, whence); });
}

// The size of a regular file as the file system holds it now, not as this
// machine's cache last saw it: a network client (FUSE, NFS) answers fstat
// from attributes it may keep for a second, and a node that appends after
// taking its turn must find the end that the node before it left. statx's
// forced sync asks the server; a local disk answers as fstat does. -1: not
// a regular file, or an error (errno set).
off_t host_size_now(int fd) {
#ifdef AT_STATX_FORCE_SYNC
    struct statx sx {};
    if (no_eintr([&] {
            return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE | STATX_SIZE,
                           &sx);
        }) == 0) {
        if (!S_ISREG(sx.stx_mode)) {
            errno = ESPIPE;
            return -1;
        }
        return off_t(sx.stx_size);
    }
    if (errno != ENOSYS && errno != EINVAL) return -1;
#endif
    struct stat st;
    if (host_fstat(fd, st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = ESPIPE;
        return -1;
    }
    return st.st_size;
}

// --- opening ----------------------------------------------------------------

std::uint16_t host_error() {
    return dos_error_from_host(errno);
}

// Maps a name and opens it with flags. A cached name whose file went away
// behind the cache's back is looked up once more from the disk. An open of
// what exists is tried first through the listings at hand and, below a
// directory that has none yet, as spelt: where that opens, the look-up
// would have found that very spelling (the exact one wins), and no
// directory need be read for it; where it does not, the look-up decides as
// it always has.
//
// With widened given, a writer's open of what a listing showed as a regular
// file is made for reading as well, and widened says so: the sharing marks
// are shared locks, which a descriptor that only writes cannot take, and
// the descriptor itself then holds them, with no read-only twin to open and
// close for them. Reads through the handle are refused as before.
int open_mapped(std::string_view name, int flags, mode_t mode, host_path& m, std::uint16_t& error,
                bool* widened = nullptr) {
    bool mapped = false;
    if (!(flags & O_CREAT)) {
        bool spelt = false;
        m = map_name_at_hand(name, spelt);
        mapped = !spelt;
        if (m.error == 0 && spelt) {
            const int fd = no_eintr([&] { return ::open(m.path.c_str(), flags, mode); });
            if (fd >= 0) {
                m.exists = true;
                return fd;
            }
        }
    }
    for (int attempt = 0;; ++attempt) {
        if (!mapped || attempt > 0) m = map_name(name);
        if (m.error != 0) {
            error = m.error;
            return -1;
        }
        if (!m.exists && !(flags & O_CREAT)) {
            error = err_file_not_found;
            return -1;
        }
        if (widened != nullptr && (flags & O_ACCMODE) == O_WRONLY && m.exists &&
            names_listed_as_file(m.path)) {
            const int fd = no_eintr(
                [&] { return ::open(m.path.c_str(), (flags & ~O_ACCMODE) | O_RDWR, mode); });
            if (fd >= 0) {
                *widened = true;
                return fd;
            }
        }
        int fd = no_eintr([&] { return ::open(m.path.c_str(), flags, mode); });
        if (fd >= 0) return fd;
        if (errno == ENOENT && m.exists && attempt == 0) {
            names_forget_all();
            continue;
        }
        error = host_error();
        return -1;
    }
}

// The flag only kept the open itself from waiting on a FIFO. A regular file
// blocks on nothing either way, so it keeps the flag; anything else gets
// the flags it was opened with, less this one (the status flags are known:
// no need to ask for them first).
void blocking(int fd, const struct stat& st, int flags) {
    if (S_ISREG(st.st_mode)) return;
    no_eintr([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
}

constexpr int open_flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

result open_untraced(std::string_view name, std::uint8_t mode) {
    result r;
    if (take_injected_error(service::open, r)) return r;
    std::uint8_t access = mode & 0x07;
    std::uint8_t sharing = mode & 0x70;
    if (access > access_read_write || sharing > share_deny_none) {
        return result::error(err_invalid_access);
    }
    if (has_wildcards(name_last_component(name))) return result::error(err_file_not_found);
    if (device_of(name) != device::none) {
        host_path m = map_name(name);
        if (m.error != 0) return result::error(m.error);
        return open_device(device_of(name));
    }
    int h = free_slot();
    if (h < 0) return result::error(err_too_many_open_files);

    int flags = open_flags | (access == access_read    ? O_RDONLY
                              : access == access_write ? O_WRONLY
                                                       : O_RDWR);
    host_path m;
    std::uint16_t error = 0;
    bool widened = false;
    int fd = open_mapped(name, flags, 0, m, error, &widened);
    if (fd < 0) return result::error(error);
    struct stat st;
    if (host_fstat(fd, st) != 0) {
        error = host_error();
        ::close(fd);
        return result::error(error);
    }
    if (widened && !S_ISREG(st.st_mode)) {
        // No longer the regular file the listing showed: opened again just
        // as asked, which is how such a file has always been opened.
        ::close(fd);
        widened = false;
        fd = open_mapped(name, flags, 0, m, error);
        if (fd < 0) return result::error(error);
        if (host_fstat(fd, st) != 0) {
            error = host_error();
            ::close(fd);
            return result::error(error);
        }
    }
    // A directory is no file to DOS; a file without write permission is
    // DOS's read-only file, whoever runs the door.
    if (S_ISDIR(st.st_mode) || (access_writes(access) && read_only_mode(st.st_mode))) {
        ::close(fd);
        return result::error(err_access_denied);
    }
    blocking(fd, st, flags);
    return take_slot(h, fd, st, access, sharing, widened || access_reads(access));
}

namespace {
result create_file(std::string_view name, std::uint16_t attributes, bool only_new);
}

result create_untraced(std::string_view name, std::uint16_t attributes) {
    return create_file(name, attributes, false);
}

result create_new_untraced(std::string_view name, std::uint16_t attributes) {
    return create_file(name, attributes, true);
}

namespace {

result create_file(std::string_view name, std::uint16_t attributes, bool only_new) {
    result r;
    if (take_injected_error(service::create, r)) return r;
    if (attributes & (attr_volume | attr_directory)) return result::error(err_access_denied);
    if (has_wildcards(name_last_component(name))) return result::error(err_path_not_found);
    if (device_of(name) != device::none) {
        host_path m = map_name(name);
        if (m.error != 0) return result::error(m.error);
        return open_device(device_of(name));
    }
    int h = free_slot();
    if (h < 0) return result::error(err_too_many_open_files);

    bool read_only = attributes & attr_read_only;
    host_path m;
    std::uint16_t error = 0;
    // The existing spelling is kept: map_name found it when there is one.
    int fd = open_mapped(name, open_flags | O_RDWR | O_CREAT | (only_new ? O_EXCL : 0),
                         read_only ? 0444 : 0666, m, error);
    if (fd < 0) return result::error(error);
    struct stat st;
    if (host_fstat(fd, st) != 0) {
        error = host_error();
        ::close(fd);
        return result::error(error);
    }
    if (!m.exists) names_entry_added(m.path);
    if (S_ISDIR(st.st_mode) || (m.exists && read_only_mode(st.st_mode))) {
        ::close(fd);
        return result::error(err_access_denied);
    }
    blocking(fd, st, open_flags | O_RDWR);
    // Sharing is checked before the old contents go.
    r = take_slot(h, fd, st, access_read_write, share_compat, true);
    if (r.carry) return r;
    if (S_ISREG(st.st_mode)) {
        if (no_eintr([&] { return ::ftruncate(fd, 0); }) != 0) {
            error = host_error();
            release(*slot(std::uint16_t(h)));
            return result::error(error);
        }
        if (read_only && m.exists) no_eintr([&] { return ::fchmod(fd, st.st_mode & 07555); });
    }
    return r;
}

// The seed of this run's temporary names: from the kernel's pool (a random
// device object would probe the processor first, which costs more than the
// call), else from the clock and the process number, which still keep two
// nodes starting at once apart.
std::uint32_t name_seed() {
    std::uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == ssize_t(sizeof seed)) return seed;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::uint32_t(now.tv_nsec) ^ std::uint32_t(now.tv_sec) * 2654435761u ^
           std::uint32_t(::getpid()) << 16;
}

// The next of a run's names: a counter through a mixing function that
// takes every 32-bit value to another, so that no name comes twice in a
// run and the runs' series, from their own seeds, do not follow each other.
std::uint32_t next_name(std::uint32_t& state) {
    state += 0x9E3779B9u;
    std::uint32_t z = state;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

// A name of eight upper-case hexadecimal digits. Written by hand: in a
// plain run it is the only formatted text, and the C library's formatter
// would be faulted in and run cold for it, after the title's pause.
void hex_name(std::uint32_t value, char (&out)[9]) {
    for (int i = 7; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
    out[8] = '\0';
}

}  // namespace

result create_temporary_untraced(std::string_view directory, std::uint16_t attributes,
                                 std::string& name) {
    result r;
    if (take_injected_error(service::create, r)) return r;
    if (attributes & (attr_volume | attr_directory)) return result::error(err_access_denied);
    std::string base(directory);
    if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') {
        base += '\\';
    }
    static std::uint32_t names = name_seed();
    // The directory is mapped once; the names tried in it are random, so a
    // miss in its listing is no reason to read it again from the disk.
    const host_path dir = map_name(base + ".");
    if (dir.error != 0) return result::error(dir.error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char part[9];
        hex_name(next_name(names), part);
        const std::string candidate = base + part;
        if (names_cached_entry(dir.path, part)) continue;  // in another spelling
        const std::string path = dir.path == "/" ? dir.path + part : dir.path + "/" + part;
        int h = free_slot();
        if (h < 0) return result::error(err_too_many_open_files);
        const mode_t mode = (attributes & attr_read_only) ? 0444 : 0666;
        int fd = no_eintr(
            [&] { return ::open(path.c_str(), open_flags | O_RDWR | O_CREAT | O_EXCL, mode); });
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return result::error(host_error());
        }
        names_entry_added(path);
        // An exclusive create made a regular file, which blocks on nothing
        // and which no other open of this process can be of.
        r = take_new_slot(h, fd, access_read_write, share_compat);
        if (r.carry) {
            ::unlink(path.c_str());
            names_entry_removed(path);
            return r;
        }
        name = candidate;
        return r;
    }
    return result::error(err_access_denied);
}

result close_untraced(std::uint16_t handle) {
    result r;
    const bool injected = take_injected_error(service::close, r);
    open_file* f = slot(handle);
    if (f == nullptr) return injected ? r : result::error(err_invalid_handle);
    if (injected) {
        // As the host's close: the handle is gone even when it reports an error.
        release(*f);
        return r;
    }
    bool failed = false;
    int error = 0;
    if (f->fd >= 0) {
        if (f->mark_fd >= 0 && f->mark_fd != f->fd) ::close(f->mark_fd);
        f->mark_fd = -1;
        if (::close(f->fd) != 0 && errno != EINTR) {
            failed = true;
            error = errno;
        }
        f->fd = -1;
    }
    *f = open_file{};
    if (failed) return result::error(dos_error_from_host(error));
    return result::ok(0);
}

result read_untraced(std::uint16_t handle, void* buffer, std::uint16_t count) {
    result r;
    if (take_injected_error(service::read, r)) return r;
    open_file* f = slot(handle);
    if (f == nullptr) return result::error(err_invalid_handle);
    if (!access_reads(f->access)) return result::error(err_access_denied);
    if (count == 0) return result::ok(0);
    if (buffer == nullptr) return result::error(err_general_failure);
    if (f->dev != device::none) {
        return result::ok(std::uint16_t(device_read(f->dev, static_cast<char*>(buffer), count)));
    }
    ssize_t n = f->regular ? no_eintr([&] { return ::pread(f->fd, buffer, count, f->pos); })
                           : no_eintr([&] { return ::read(f->fd, buffer, count); });
    if (n < 0) return result::error(host_error());
    if (f->regular) f->pos += n;
    return result::ok(std::uint16_t(n));
}

result write_untraced(std::uint16_t handle, const void* buffer, std::uint16_t count) {
    result r;
    if (take_injected_error(service::write, r)) {
        // A full disk takes nothing and says nothing.
        if (r.carry && r.ax == err_disk_full) return result::ok(0);
        return r;
    }
    open_file* f = slot(handle);
    if (f == nullptr) return result::error(err_invalid_handle);
    if (!access_writes(f->access)) return result::error(err_access_denied);
    if (count > 0 && buffer == nullptr) return result::error(err_general_failure);
    if (f->dev != device::none) {
        device_write(f->dev, static_cast<const char*>(buffer), count);
        return result::ok(count);
    }
    if (count == 0) {
        // DOS sets the file's end at the current position: cut or extended.
        if (!f->regular) return result::ok(0);
        if (no_eintr([&] { return ::ftruncate(f->fd, f->pos); }) != 0) {
            return result::error(host_error());
        }
        return result::ok(0);
    }
    const char* bytes = static_cast<const char*>(buffer);
    std::uint16_t done = 0;
    while (done < count) {
        const ssize_t n =
            f->regular
                ? no_eintr([&] { return ::pwrite(f->fd, bytes + done, count - done, f->pos); })
                : no_eintr([&] { return ::write(f->fd, bytes + done, count - done); });
        if (n < 0) {
            // A full disk is a short count without an error, even of nothing,
            // as DOS reports it; anything else after some bytes went is too.
            bool full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            if (done > 0 || full) break;
            return result::error(host_error());
        }
        if (n == 0) break;
        done = std::uint16_t(done + n);
        if (f->regular) f->pos += n;
    }
    return result::ok(done);
}

result lseek_untraced(std::uint16_t handle, std::int32_t offset, std::uint8_t method) {
    result r;
    if (take_injected_error(service::lseek, r)) return r;
    open_file* f = slot(handle);
    if (f == nullptr) return result::error(err_invalid_handle);
    if (method > 2) return result::error(err_invalid_function);
    if (f->dev != device::none) return result::ok(0, 0);
    std::int64_t base = 0;
    // From the start the offset is DOS's 32-bit position as it stands (a
    // record number times a record size may pass 2 GB); from the current
    // position or the end it is signed.
    std::int64_t delta = method == 0 ? std::int64_t(std::uint32_t(offset)) : offset;
    if (method == 1) {
        off_t cur = f->regular ? f->pos : host_lseek(f->fd, 0, SEEK_CUR);
        if (cur < 0) return result::error(host_error());
        base = cur;
    } else if (method == 2) {
        const off_t size = host_size_now(f->fd);
        if (size < 0)
            return result::error(errno == ESPIPE ? std::uint16_t(err_seek) : host_error());
        base = size;
    }
    std::int64_t target = base + delta;
    if (target < 0 || target > 0xFFFFFFFFLL) return result::error(err_seek);
    if (f->regular) {
        f->pos = off_t(target);
    } else if (host_lseek(f->fd, off_t(target), SEEK_SET) < 0) {
        return result::error(host_error());
    }
    return result::ok(std::uint16_t(target & 0xFFFF), std::uint16_t(target >> 16));
}

result lock_untraced(std::uint16_t handle, std::uint32_t offset, std::uint32_t length,
                     bool unlock) {
    open_file* f = slot(handle);
    if (f == nullptr) return result::error(err_invalid_handle);
    if (f->dev != device::none) return result::ok(0);
    if (length == 0) return result::error(err_invalid_function);
    struct flock fl {};
    // A write lock needs a descriptor that writes; a reading one gives a
    // shared lock, which still keeps every writer's lock out.
    fl.l_type = unlock ? F_UNLCK : access_writes(f->access) ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    if (no_eintr([&] { return ::fcntl(f->fd, F_OFD_SETLK, &fl); }) != 0) {
        if (errno == EAGAIN || errno == EACCES) return result::error(err_lock_violation);
        return result::error(host_error());
    }
    return result::ok(0);
}

result remove_untraced(std::string_view name) {
    result r;
    if (take_injected_error(service::remove, r)) return r;
    if (has_wildcards(name_last_component(name))) return result::error(err_file_not_found);
    if (device_of(name) != device::none) return result::error(err_access_denied);
    for (int attempt = 0;; ++attempt) {
        host_path m = map_name(name);
        if (m.error != 0) return result::error(m.error);
        if (!m.exists) return result::error(err_file_not_found);
        struct stat st;
        bool target = no_eintr([&] { return ::stat(m.path.c_str(), &st); }) == 0;
        if (target) {
            if (S_ISDIR(st.st_mode) || read_only_mode(st.st_mode)) {
                return result::error(err_access_denied);
            }
            if (open_here(st) || (S_ISREG(st.st_mode) && open_elsewhere(m.path))) {
                return result::error(err_sharing_violation);
            }
        }
        if (no_eintr([&] { return ::unlink(m.path.c_str()); }) != 0) {
            if (errno == ENOENT && attempt == 0) {
                names_forget_all();
                continue;
            }
            return result::error(host_error());
        }
        names_entry_removed(m.path);
        return result::ok(0);
    }
}

namespace {

// Rename (56h), or with replace set the same move over an existing regular
// file in one step, so that no moment exists without a file of that name.
result move_entry(std::string_view from, std::string_view to, bool replace) {
    result r;
    if (take_injected_error(service::rename, r)) return r;
    if (has_wildcards(name_last_component(from))) return result::error(err_file_not_found);
    if (has_wildcards(name_last_component(to))) return result::error(err_path_not_found);
    if (device_of(from) != device::none || device_of(to) != device::none) {
        return result::error(err_access_denied);
    }
    host_path mf = map_name(from);
    if (mf.error != 0) return result::error(mf.error);
    host_path mt = map_name(to);
    if (mt.error != 0) return result::error(mt.error);
    if (name_drive(from) != name_drive(to)) return result::error(err_not_same_device);
    if (!mf.exists) return result::error(err_file_not_found);
    if (mf.path == drive_host_root(name_drive(from))) return result::error(err_access_denied);
    if (mt.exists && !replace) {
        // The new name may not exist in any spelling (renaming "FOO" to "foo" too).
        return result::error(err_access_denied);
    }
    struct stat target {};
    if (mt.exists) {
        // Only a plain file of one name is replaced: a rename would cut a
        // link to another name, or turn a symbolic link into a file.
        if (no_eintr([&] { return ::lstat(mt.path.c_str(), &target); }) != 0 ||
            !S_ISREG(target.st_mode) || (replace && target.st_nlink > 1)) {
            return result::error(err_access_denied);
        }
        if (replace && read_only_mode(target.st_mode)) return result::error(err_access_denied);
        if (open_here(target) || open_elsewhere(mt.path)) {
            return result::error(err_sharing_violation);
        }
    }
    struct stat st;
    if (no_eintr([&] { return ::stat(mf.path.c_str(), &st); }) == 0) {
        // The source of a replacement is the caller's own new copy, which no
        // other process has a name for: only this process's opens count.
        if (open_here(st) || (!replace && S_ISREG(st.st_mode) && open_elsewhere(mf.path))) {
            return result::error(err_sharing_violation);
        }
        if (replace && mt.exists) {
            // The new file is the old one to everyone who may use it.
            const bool give_away = st.st_uid != target.st_uid || st.st_gid != target.st_gid;
            if (give_away && no_eintr([&] {
                                 return ::chown(mf.path.c_str(), target.st_uid, target.st_gid);
                             }) != 0) {
                return result::error(err_access_denied);
            }
            // A change of owner may have cleared the set-id bits; else a mode
            // that is already the old file's needs no call.
            if ((give_away || (st.st_mode & 07777) != (target.st_mode & 07777)) &&
                no_eintr([&] { return ::chmod(mf.path.c_str(), target.st_mode & 07777); }) != 0) {
                return result::error(err_access_denied);
            }
        }
    }
    int rc = no_eintr([&] {
        return ::renameat2(AT_FDCWD, mf.path.c_str(), AT_FDCWD, mt.path.c_str(),
                           replace ? 0 : RENAME_NOREPLACE);
    });
    if (rc != 0 && !replace && (errno == ENOSYS || errno == EINVAL)) {
        // A file system without the no-replace rename: the check above stands.
        rc = no_eintr([&] { return ::rename(mf.path.c_str(), mt.path.c_str()); });
    }
    if (rc != 0) {
        if (errno == ENOENT) names_forget_all();
        // EINVAL: a directory into itself, which DOS refuses as access denied.
        if (errno == EEXIST || errno == EINVAL) return result::error(err_access_denied);
        return result::error(host_error());
    }
    names_entry_removed(mf.path);
    names_entry_added(mt.path);
    return result::ok(0);
}

}  // namespace

result rename_untraced(std::string_view from, std::string_view to) {
    return move_entry(from, to, false);
}
result replace_untraced(std::string_view from, std::string_view to) {
    return move_entry(from, to, true);
}

bool handle_is_remote(std::uint16_t handle) {
    open_file* f = slot(handle);
    if (f == nullptr || f->dev != device::none) return false;
    struct statfs sf {};
    if (no_eintr([&] { return ::fstatfs(f->fd, &sf); }) != 0) return false;
    return host::network_fs_type(long(sf.f_type));
}

std::string name_caches_appends(std::string_view name) {
    if (device_of(name) != device::none) return {};
    const host_path m = map_name(name);
    if (m.error != 0) return {};
    return host::mount_caches_appends(m.path);
}

int host_fd(std::uint16_t handle) {
    open_file* f = slot(handle);
    return f == nullptr ? -1 : f->fd;
}

void reset_files() {
    reset_handles();
    forget_searches();
    names_forget_all();
    reset_faults();
    reset_console_hooks();
    reset_claim();
}

}  // namespace dos
