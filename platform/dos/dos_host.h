// Host helpers of the DOS services that work on the Linux disk (dos_files,
// dos_handles, dos_sharing, dos_find, dos_names): system calls retried across signals and the
// little name arithmetic they all do. Internal to platform/dos. Each of those files defines
// _FILE_OFFSET_BITS before its first include, so that the 32-bit build sees large files and times;
// this header checks that it was.
#pragma once

#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "define _FILE_OFFSET_BITS 64 before the first include"
#endif

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace dos {

// Calls f again while a signal interrupts it (-1 with EINTR).
template <typename F>
auto no_eintr(F f) {
    for (;;) {
        auto r = f();
        if (r == -1 && errno == EINTR) continue;
        return r;
    }
}

// DOS upper-cases ASCII letters only.
inline char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// A host path and a name below it, with one '/' between them.
inline std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// DOS's read-only file on the host: a regular file without write permission,
// whoever runs the door.
inline bool read_only_mode(mode_t mode) {
    return S_ISREG(mode) && (mode & 0222) == 0;
}

inline bool has_wildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

}  // namespace dos
