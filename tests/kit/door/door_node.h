// A node for the door tests: a fresh current directory with the system
// directory NODE in it, a manual clock (the DOS layer's and the fatal path's
// pauses pass at once), a clean environment, and fixture files built from
// explicit offsets and bytes: PCBOARD.SYS, PCBOARD.DAT by line number and the
// USERS file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clean_door.h"
#include "kit/support/dos_layer.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/rt/system.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"
#include "support/temp_dir.h"

namespace doortest {

// PCBOARD.SYS of a logged-in remote caller: JOHN DOE, record 2, at 2400 on a
// 19200 port, logged on at minute 1430 (23:50) with 60 minutes allowed and
// 40 left, in conference 0; every byte the kit does not interpret is a
// distinct pattern byte, so a shifted or lost byte shows.
inline std::string pcboard_sys_bytes() {
    std::string s = test::pcboard_sys_bytes({.seed = 0,
                                             .logon_minute = 1430,
                                             .logon_time = "23:50",
                                             .time_allowed = 60,
                                             .minutes_left = 40});
    test::put8(s, test::pcbsys_at::exit_conference, 0);
    test::put16(s, test::pcbsys_at::conference, 0);
    return s;
}

// PCBOARD.DAT: 180 lines, version 14.0, the USERS file NODE\USERS, the caller
// log NODE\CALLER, no COM port; lines holds further lines by number.
inline std::string pcboard_dat_text(const std::map<int, std::string>& lines) {
    return test::pcboard_dat_text({{test::pcbdat_line::users_file, "NODE\\USERS"},
                                   {test::pcbdat_line::caller_log, "NODE\\CALLER"}},
                                  lines);
}

// A USERS record of 400 pattern bytes with the fields the logoff touches.
inline std::string user_record_bytes(int seed, std::string_view last_date,
                                     std::uint16_t minutes_today) {
    namespace at = test::user_rec_at;
    std::string s = test::ramp(at::size, static_cast<std::size_t>(seed), 11, 0x80);
    test::put(s, at::last_date, last_date);  // YYMMDD
    test::put(s, at::last_time, "11:11");
    test::put8(s, at::security, 20);
    test::put16(s, at::minutes_today, minutes_today);
    test::put8(s, at::last_conf, 0);
    return s;
}

class door_node : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        saved_exit = rt::program.exit_proc;
        std::filesystem::current_path(dir.path());
        dir.mkdir("NODE");
        host::set_clock(&clock);
        dos::reset_files();
        for (const char* name : {"OSPDEBUG", "DSZLOG", "COMSPEC", "EXTUSER", "CONFINFO", "PCB",
                                 "CAPFILE", "RETRY_COUNT", "OVCRT"})
            dos::unsetenv(name);
        init_dos_layer();
        bios::clear_keys();
    }
    void TearDown() override {
        // open_door put the error trap at the head of the exit chain.
        rt::program.exit_proc = saved_exit;
        dos::reset_files();
        bios::clear_keys();
        host::set_clock(nullptr);
        test::leave_clean_door();
    }

    // The command line after the program name.
    static void set_args(const std::vector<std::string>& args) {
        std::vector<const char*> argv{"KESTREL.EXE"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        dos::set_arguments(static_cast<int>(argv.size()), argv.data());
    }

    // A remote caller's node: PCBOARD.SYS, PCBOARD.DAT and a USERS file of
    // three records (the caller is record 2).
    void make_node(const std::map<int, std::string>& dat_lines = {},
                   std::string_view record_2_date = "910620",
                   std::uint16_t record_2_minutes = 30) const {
        dir.write("NODE/PCBOARD.SYS", pcboard_sys_bytes());
        dir.write("NODE/PCBOARD.DAT", pcboard_dat_text(dat_lines));
        dir.write("NODE/USERS", user_record_bytes(1, "910101", 0) +
                                    user_record_bytes(2, record_2_date, record_2_minutes) +
                                    user_record_bytes(3, "910101", 0));
    }

    rt::exit_routine saved_exit = nullptr;
    test::temp_dir dir;
    test::cwd_guard cwd;
    host::manual_clock clock{1991, 6, 25, 12, 0, 0};
};

}  // namespace doortest
