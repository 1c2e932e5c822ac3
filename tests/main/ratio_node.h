// A node for the ratio tests: a LOCAL run of the door on the door tests'
// node, with the caller's USERS.SYS and PCBOARD.SYS written from explicit
// offsets, the three display files of the configuration, ANSI on, and the
// local screen's copy of all output kept for the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/console/local_video.h"
#include "kit/door/door_node.h"
#include "kit/door/door_state.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/users_sys.h"
#include "main/ratio_config.h"
#include "platform/rt/textfile.h"
#include "support/text_capture.h"

namespace ratiotest {

inline void put32(std::string& s, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        doortest::put(s, offset + static_cast<std::size_t>(i),
                      std::string(1, static_cast<char>((v >> (8 * i)) & 0xFF)));
    }
}
inline std::uint32_t get32(const std::string& s, std::size_t offset) {
    return doortest::get16(s, offset) | static_cast<std::uint32_t>(doortest::get16(s, offset + 2))
                                            << 16;
}

// The caller's counters in USERS.SYS. The defaults are the worked case: 4
// uploads, 12 downloads, 30 calls, 6 messages, 100,000 bytes up and 150,000
// down.
struct caller {
    std::uint16_t security = 10;
    std::uint16_t calls = 30;
    std::uint16_t uploads = 4;
    std::uint16_t downloads = 12;
    std::uint32_t bytes_today = 0;
    std::uint32_t bytes_down = 150000;
    std::uint32_t bytes_up = 100000;
    std::uint32_t messages = 6;
};

// Where USERS.SYS keeps them: the record follows the 40-byte header.
constexpr std::size_t us_rec = 40;
constexpr std::size_t us_bytes_today_at = us_rec + 114;
// PCBOARD.SYS's download limit in K.
constexpr std::size_t ps_daily_k_at = 63;

// USERS.SYS of 258 pattern bytes with the counters at their offsets.
inline std::string users_sys_bytes(const caller& c) {
    std::string s(258, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(0x21 + (i * 5) % 0x5A);
    doortest::put(s, 39, std::string(1, '\0'));  // not updated
    doortest::put16(s, us_rec + 105, c.security);
    doortest::put16(s, us_rec + 107, c.calls);
    doortest::put16(s, us_rec + 110, c.uploads);
    doortest::put16(s, us_rec + 112, c.downloads);
    put32(s, us_rec + 114, c.bytes_today);
    put32(s, us_rec + 188, c.bytes_down);
    put32(s, us_rec + 192, c.bytes_up);
    put32(s, us_rec + 214, c.messages);
    return s;
}

// The header of the configuration file: the three display files are ALLOW,
// FILERAT and MSGRAT.
inline const std::string config_header =
    "I\r\nKestrel ratios\r\n12345\r\nALLOW\r\nFILERAT\r\nMSGRAT\r\n";

// Each display file shows a tag and the macros of the ratio messages, so the
// test sees which file was shown, in which order, and with what values.
inline const std::string allow_shown = "<allow $4$ $8S$ @BYTELIMIT@>";
inline const std::string file_shown = "<file $3$>";
inline const std::string message_shown = "<message $2$>";

class ratio_node : public doortest::door_node {
  protected:
    void SetUp() override {
        door_node::SetUp();
        dir.write("NODE/PCBOARD.DAT", doortest::pcboard_dat_text({}));
        set_args({"KESTREL.CNF", "NODE", "LOCAL"});
        kit_init();
        ansi_mode = true;
        dir.write("ALLOW", allow_shown + "\r\n");
        dir.write("FILERAT", file_shown + "\r\n");
        dir.write("MSGRAT", message_shown + "\r\n");
        test::capture_into(local_console, screen);
    }
    void TearDown() override {
        release_screen();
        if (ratio_config.mode != rt::text_mode::closed) rt::close(ratio_config);
        door_node::TearDown();
    }

    // USERS.SYS and PCBOARD.SYS (a daily limit of 500 K) on disk and loaded.
    void load_caller(const caller& c) {
        dir.write("NODE/users.sys", users_sys_bytes(c));
        load_users_sys();
        dir.write("NODE/PCBOARD.SYS", doortest::pcboard_sys_bytes());
        read_pcboard_sys();
    }

    // Everything the local screen was given so far.
    std::string shown() {
        rt::flush(local_console);
        return screen;
    }

    // Gives the local screen back to the standard output, where a death
    // test sees the fatal error's report.
    void release_screen() {
        if (local_console.mode != rt::text_mode::closed) rt::close(local_console);
    }

    std::string screen;
};

}  // namespace ratiotest
