// Host errno values as the DOS error codes a DOS program would have seen for
// the same trouble. Every service of the virtual PC goes through this table.
#include "platform/dos/dos_errors.h"

#include <cerrno>

#include "platform/dos/dos_types.h"

namespace dos {

namespace {

struct errno_map {
    int host;
    std::uint16_t code;
};

// EWOULDBLOCK, EDEADLOCK and EOPNOTSUPP are the same numbers as EAGAIN,
// EDEADLK and ENOTSUP on Linux, so they need no rows of their own.
constexpr errno_map errno_table[] = {
    {ENOENT, err_file_not_found},
    {ENOTDIR, err_path_not_found},
    {ENAMETOOLONG, err_path_not_found},  // DOS has no longer name: the path is bad
    {ELOOP, err_path_not_found},
    {EMFILE, err_too_many_open_files},
    {ENFILE, err_too_many_open_files},
    {EACCES, err_access_denied},
    {EPERM, err_access_denied},
    {EISDIR, err_access_denied},
    {ENOTEMPTY, err_access_denied},  // DOS refuses to remove or replace a full directory
    {EMLINK, err_access_denied},
    {EROFS, err_write_protect},
    {EBADF, err_invalid_handle},
    {ENOMEM, err_insufficient_memory},
    {ENOBUFS, err_insufficient_memory},
    {E2BIG, err_invalid_environment},
    {ENOEXEC, err_invalid_format},
    {EINVAL, err_invalid_function},
    {ENOTTY, err_invalid_function},
    {ENOSYS, err_invalid_function},
    {ENOTSUP, err_invalid_function},
    {EXDEV, err_not_same_device},
    {ENXIO, err_not_ready},
    {ENODEV, err_not_ready},
    {ENOMEDIUM, err_not_ready},  // no disk in the drive
    {ESPIPE, err_seek},
    {EPIPE, err_write_fault},
    {EIO, err_general_failure},
    {EBUSY, err_sharing_violation},
    {ETXTBSY, err_sharing_violation},
    {EAGAIN, err_lock_violation},  // a lock held elsewhere
    {EDEADLK, err_lock_violation},
    {ENOLCK, err_sharing_buffer_exceeded},
    {ENOSPC, err_disk_full},
    {EDQUOT, err_disk_full},
    {EFBIG, err_disk_full},
    {EEXIST, err_file_exists},
};

}  // namespace

std::uint16_t dos_error_from_host(int host_errno) {
    for (const errno_map& m : errno_table) {
        if (m.host == host_errno) return m.code;
    }
    return err_general_failure;
}

}  // namespace dos
