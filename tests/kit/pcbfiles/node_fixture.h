// A node for the PCBoard-file tests: a fresh current directory with the
// system directory PCB inside it, a manual clock (so the DOS layer's and the
// fatal path's pauses pass at once) and the door-file names of that
// directory; the fixture files are built with support/bytes.h.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/support/dos_layer.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"
#include "support/temp_dir.h"

namespace pcbtest {

// Collects what the door writes to the local screen (DOS handles 1 and 2).
inline std::string& console_text() {
    static std::string text;
    return text;
}

class node_test : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        std::filesystem::current_path(dir.path());
        dir.mkdir("PCB");
        host::set_clock(&clock);
        dos::reset_files();
        dos::unsetenv("RETRY_COUNT");
        dos::unsetenv("CAPFILE");
        init_dos_layer();
        door.system_dir = "PCB";
        door.pcboard_sys_path = "PCB\\PCBOARD.SYS";
        door.door_bat_path = "PCB\\$DOOR.BAT";
        door.run_mode = '-';
        door.local_mode = true;
        reset_pcboard_sys();
        reset_user_rec();
        reset_users_sys();
        reset_pcboard_dat();
        reset_work_files();
        // A waiting key ends the fatal path's 15-second pause at once.
        bios::clear_keys();
        bios::push_key(' ');
    }
    void TearDown() override {
        reset_pcboard_dat();
        dos::reset_files();
        bios::clear_keys();
        host::set_clock(nullptr);
        test::leave_clean_door();
    }

    // From here on the local screen is collected in console_text() (not in
    // death tests: their messages are matched on standard error).
    static void capture_console() {
        console_text().clear();
        dos::set_console_writer([](const char* b, std::size_t n) { console_text().append(b, n); });
    }

    // What the fatal path appended to the error log "$door.err" in the
    // current directory; the log is removed, so that each check sees its own.
    std::string take_error_log() const {
        if (!dir.exists("$door.err")) return "";
        std::string text = dir.read("$door.err");
        std::filesystem::remove(dir.file("$door.err"));
        return text;
    }

    test::temp_dir dir;
    test::cwd_guard cwd;
    host::manual_clock clock{1991, 6, 25, 12, 0, 0};
};

}  // namespace pcbtest

// The statement takes the fatal path (exit code 99) and the error log holds
// text.
#define EXPECT_FATAL(statement, text)                              \
    do {                                                           \
        EXPECT_EXIT(statement, ::testing::ExitedWithCode(99), ""); \
        EXPECT_THAT(take_error_log(), ::testing::HasSubstr(text)); \
    } while (0)
