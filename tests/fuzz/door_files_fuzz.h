// For the door-file fuzz targets: a directory of the target's own under
// /tmp, reached by a short DOS name through drive C: (the host's root), and
// the local screen and the trace sent nowhere. The current directory stays
// libFuzzer's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/clock.h"
#include "tests/fuzz/fuzz_setup.h"

namespace door_files_fuzz {

inline std::string host_dir;
inline std::string dos_dir;

// Makes the directory (once) and quiets every report.
inline void set_up() {
    fuzz::quiet_reports();
    static host::manual_clock clock{1991, 6, 25, 12, 0, 0};
    host::set_clock(&clock);
    host_dir = fuzz::make_dir("/tmp", "kf", 6);
    dos_dir = "C:" + host_dir;
    for (char& c : dos_dir) {
        if (c == '/') c = '\\';
    }
}

inline std::string host_file(std::string_view name) {
    return host_dir + "/" + std::string(name);
}
inline std::string dos_file(std::string_view name) {
    return dos_dir + "\\" + std::string(name);
}

inline void write_file(std::string_view name, const std::uint8_t* data, std::size_t size) {
    if (!fuzz::write_file(host_file(name), data, size)) std::abort();
}

inline std::string read_file(std::string_view name) {
    return fuzz::read_file(host_file(name));
}

}  // namespace door_files_fuzz
