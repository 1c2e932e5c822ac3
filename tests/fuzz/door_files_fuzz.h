// For the door-file fuzz targets: a directory of the target's own under
// /tmp, reached by a short DOS name through drive C: (the host's root), and
// the local screen and the trace sent nowhere. The current directory stays
// libFuzzer's.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/support/dos_layer.h"
#include "platform/dos/dos_files.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"

namespace door_files_fuzz {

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

inline std::string host_dir;
inline std::string dos_dir;

inline void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(host_dir, ec);
}

// Makes the directory (once) and quiets every report.
inline void set_up() {
    static rt::text_file quiet;
    rt::assign_driver(quiet, "quiet", drop_open);
    rt::rewrite(quiet);
    trace_out = &quiet;
    rt::assign_driver(local_console, "", drop_open);
    rt::rewrite(local_console);
    dos::set_console_writer([](const char*, std::size_t) {});
    static host::manual_clock clock{1991, 6, 25, 12, 0, 0};
    host::set_clock(&clock);
    char name[] = "/tmp/kfXXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    host_dir = name;
    dos_dir = "C:" + host_dir;
    for (char& c : dos_dir) {
        if (c == '/') c = '\\';
    }
    std::atexit(remove_dir);
}

inline std::string host_file(std::string_view name) {
    return host_dir + "/" + std::string(name);
}
inline std::string dos_file(std::string_view name) {
    return dos_dir + "\\" + std::string(name);
}

inline void write_file(std::string_view name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(host_file(name).c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline std::string read_file(std::string_view name) {
    std::FILE* f = std::fopen(host_file(name).c_str(), "rb");
    if (f == nullptr) return {};
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

}  // namespace door_files_fuzz
