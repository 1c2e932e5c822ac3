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
#include "kit/door/kit_init.h"
#include "kit/door/open_door.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/users_sys.h"
#include "main/kestrel_reset.h"
#include "main/ratio_config.h"
#include "platform/rt/textfile.h"
#include "support/pcboard_fixtures.h"
#include "support/text_capture.h"

namespace ratiotest {

// The caller's counters in USERS.SYS. The defaults are the worked case: 4
// uploads, 12 downloads, 30 calls, 6 messages, 100,000 bytes up and 150,000
// down.
using caller = test::users_sys_counters;

// USERS.SYS of 258 pattern bytes with the counters at their offsets.
inline std::string users_sys_bytes(const caller& c) {
    return test::users_sys_bytes(test::ramp(test::users_sys_at::size, 0, 5, 0x5A, 0x21), c);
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
        set_program_reset(reset_kestrel);
        kit_init();
        output.ansi_mode = true;
        dir.write("ALLOW", allow_shown + "\r\n");
        dir.write("FILERAT", file_shown + "\r\n");
        dir.write("MSGRAT", message_shown + "\r\n");
        test::capture_into(local_screen.local_console, screen);
    }
    void TearDown() override {
        release_screen();
        if (ratio_cfg.ratio_config.mode != rt::text_mode::closed) rt::close(ratio_cfg.ratio_config);
        set_program_reset(nullptr);
        set_config_opener(nullptr);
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
        rt::flush(local_screen.local_console);
        return screen;
    }

    // Gives the local screen back to the standard output, where a death
    // test sees the fatal error's report.
    void release_screen() {
        if (local_screen.local_console.mode != rt::text_mode::closed)
            rt::close(local_screen.local_console);
    }

    std::string screen;
};

}  // namespace ratiotest
