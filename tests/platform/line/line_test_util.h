// Helpers for the far-end tests: bounded waits on real descriptors.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/serial_far_end.h"

namespace line_test {

// Reads from the far end until want bytes came or the far end stayed quiet
// for a while (about a second in all).
inline std::string read_from(hw::serial_far_end& f, std::size_t want) {
    std::string got;
    for (int round = 0; round < 4000 && got.size() < want; ++round) {
        std::uint8_t buf[512];
        const std::size_t n = f.read(buf, sizeof buf);
        got.append(reinterpret_cast<const char*>(buf), n);
        if (n == 0) {
            const int fd = f.poll_fd();
            if (fd < 0) break;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 1);
        }
    }
    return got;
}

// Asks carrier until it drops (bounded); returns the last answer.
inline bool carrier_after_wait(hw::serial_far_end& f) {
    for (int round = 0; round < 2000; ++round) {
        if (!f.carrier()) return false;
        const int fd = f.poll_fd();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 1);
        }
    }
    return f.carrier();
}

// Reads what arrived on the test's descriptor until want bytes came, end of
// input, or a second of quiet.
inline std::string read_peer(int fd, std::size_t want) {
    std::string got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    return got;
}

inline void write_peer(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

inline std::size_t write_all(hw::serial_far_end& f, std::string_view bytes) {
    std::size_t done = 0;
    for (int round = 0; round < 10000 && done < bytes.size(); ++round)
        done += f.write(reinterpret_cast<const std::uint8_t*>(bytes.data()) + done,
                        bytes.size() - done);
    f.flush();
    return done;
}

}  // namespace line_test
