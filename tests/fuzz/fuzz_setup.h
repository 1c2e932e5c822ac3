// What the fuzz targets set up alike: names of their own for the files they
// feed to the door (short enough for the door's DOS names, removed when the
// fuzzer ends), the input written to such a file, text files that throw
// away what the door writes to them, and the door's reports sent nowhere.
// The current directory stays libFuzzer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "platform/dos/dos_files.h"
#include "platform/rt/textfile.h"

namespace fuzz {

namespace setup_detail {

inline std::vector<std::string>& to_remove() {
    static std::vector<std::string> paths;
    return paths;
}

inline void remove_all() {
    for (const std::string& path : to_remove()) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

}  // namespace setup_detail

// path (a file or a directory with all it holds) is removed when the
// fuzzer ends.
inline void remove_at_exit(const std::string& path) {
    if (setup_detail::to_remove().empty()) std::atexit(setup_detail::remove_all);
    setup_detail::to_remove().push_back(path);
}

// The system's temporary directory, or /tmp where its name is longer than
// longest: the door's DOS names have room for so much in front of a file.
inline std::string temp_dir(std::size_t longest) {
    std::string dir = std::filesystem::temp_directory_path().string();
    return dir.size() > longest ? "/tmp" : dir;
}

// stem, then digits random hexadecimal digits (capitals), then extension.
inline std::string unique_name(std::string_view stem, int digits, std::string_view extension) {
    static std::random_device rd;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name(stem);
    std::uint64_t bits = static_cast<std::uint64_t>(rd()) << 32 | rd();
    for (int i = 0; i < digits; ++i, bits >>= 4) name += hex[bits & 15];
    return name + std::string(extension);
}

// A new directory dir/stem... of the target's own, removed when the fuzzer
// ends.
inline std::string make_dir(const std::string& dir, std::string_view stem, int digits) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = dir + "/" + unique_name(stem, digits, "");
        std::error_code ec;
        if (std::filesystem::create_directory(path, ec)) {
            remove_at_exit(path);
            return path;
        }
    }
    std::abort();
}

// The name of a file dir/stem...extension of the target's own, removed when
// the fuzzer ends.
inline std::string file_name(const std::string& dir, std::string_view stem, int digits,
                             std::string_view extension) {
    const std::string path = dir + "/" + unique_name(stem, digits, extension);
    remove_at_exit(path);
    return path;
}

// Replaces the file at path with the bytes; false where it cannot be
// written.
inline bool write_file(const std::string& path, const void* bytes, std::size_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = size == 0 || std::fwrite(bytes, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

// What the file at path holds; empty where it cannot be read.
inline std::string read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

namespace setup_detail {

inline int drop(rt::text_file& f) {
    f.buf_pos = 0;
    return 0;
}
inline int drop_open(rt::text_file& f) {
    f.in_out_func = drop;
    f.flush_func = drop;
    f.close_func = drop;
    return 0;
}

}  // namespace setup_detail

// Opens f (by name) for writing through a driver that throws away what it
// is given.
inline void open_discarding(rt::text_file& f, const char* name = "") {
    rt::assign_driver(f, name, setup_detail::drop_open);
    rt::rewrite(f);
}

// The trace (the DOS layer's reports) goes nowhere from here on.
inline void quiet_trace() {
    static rt::text_file quiet;
    open_discarding(quiet, "quiet");
    diag.trace_out = &quiet;
}

// The trace, the local screen and what the door writes to DOS handles 1
// and 2 go nowhere from here on.
inline void quiet_reports() {
    quiet_trace();
    open_discarding(local_screen.local_console);
    dos::set_console_writer([](const char*, std::size_t) {});
}

}  // namespace fuzz
