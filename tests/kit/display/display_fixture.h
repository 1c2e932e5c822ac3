// A clean door for the display-file tests: a scratch directory that is the
// current directory, a local run whose local screen is captured (the caller
// would receive the same bytes), no ANSI, no paging, a caller of level 10,
// and a scripted local keyboard for the prompts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/clean_door.h"
#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/readbas.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_names.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"
#include "support/temp_dir.h"
#include "support/text_capture.h"
#include "support/text_checks.h"

namespace display_test {

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        std::filesystem::current_path(dir.path());
        dos::names_forget_all();
        reset_output();
        reset_pcboard_sys();  // ps_display "-1": the local screen shows the call
        reset_user_rec();     // page length 0: no paging
        door.local_mode = true;
        door.run_mode = 'K';  // a LOCAL run: no time limit
        diag.debug_log_on = false;
        diag.debug_mode = false;
        input.call_ended = false;
        door.no_pause = false;
        cmd.cmd_line.clear();
        cmd.cmd_word.clear();
        door.security_level = 10;
        door.caller_language.clear();
        readbas.comment_char = '#';
        bios::clear_keys();
        // A prompt that finds no scripted key ends the call after a minute
        // of the test clock, instead of waiting for ever.
        host::set_clock(&clock);
        pcbdat_config.keyboard_timeout = 1;
        test::capture_into(local_screen.local_console, shown);
    }
    void TearDown() override {
        host::set_clock(nullptr);
        rt::close(local_screen.local_console);
        if (diag.debug_log.mode == rt::text_mode::output) rt::close(diag.debug_log);
        bios::clear_keys();
        reset_output();
        reset_user_rec();
        reset_pcboard_dat();
        dos::reload_memory();
        input.call_ended = false;
        diag.debug_log_on = false;
        cmd.cmd_line.clear();
        cmd.cmd_word.clear();
        readbas.comment_char = '#';
        test::leave_clean_door();
    }
    // Everything the local screen was given: with ps_display on and the
    // run local, every byte the caller would have received.
    std::string shown;
    host::manual_clock clock{1991, 4, 1, 13, 0, 0};
    test::temp_dir dir;
    test::cwd_guard cwd;
};

}  // namespace display_test
