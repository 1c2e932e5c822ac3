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

#include "kit/support/dos_layer.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "support/temp_dir.h"

namespace doortest {

inline void put(std::string& s, std::size_t offset, std::string_view what) {
    s.replace(offset, what.size(), what);
}
inline void put16(std::string& s, std::size_t offset, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    put(s, offset, std::string_view(b, 2));
}
inline std::uint16_t get16(const std::string& s, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s.at(offset)) |
                                      static_cast<std::uint8_t>(s.at(offset + 1)) << 8);
}

// PCBOARD.SYS of a logged-in remote caller: JOHN DOE, record 2, at 2400 on a
// 19200 port, logged on at minute 1430 (23:50); every byte the kit does not
// interpret is a distinct pattern byte, so a shifted or lost byte shows.
inline std::string pcboard_sys_bytes() {
    std::string s(144, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(0x80 + (i * 7) % 0x70);
    put(s, 0, "-1");      // display
    put(s, 2, " 0");      // printer off
    put(s, 4, " 0");      // page bell
    put(s, 6, " 0");      // alarm
    put(s, 8, " ");       // sysop flag
    put(s, 9, "-1");      // error corrected
    put(s, 11, "Y");      // graphics
    put(s, 13, "19200");  // port speed
    put(s, 18, "2400 ");  // connect speed
    put16(s, 23, 2);      // USERS record
    put(s, 25, "JOHN           ");
    put16(s, 52, 1430);   // logon minute
    put16(s, 54, 0);      // extra minutes
    put(s, 56, "23:50");  // logon time
    put16(s, 61, 60);     // time allowed
    put16(s, 63, 500);    // daily K
    put(s, 65, std::string(1, '\0'));
    put16(s, 76, 0);     // conference minutes
    put16(s, 78, 0);     // credit minutes
    put(s, 80, "    ");  // language
    put(s, 84, "JOHN DOE                 ");
    put16(s, 109, 40);  // minutes left
    put16(s, 142, 0);   // conference
    return s;
}

// PCBOARD.DAT: 180 lines, version 14.0, the USERS file NODE\USERS, the caller
// log NODE\CALLER, no COM port; lines holds further lines by number.
inline std::string pcboard_dat_text(const std::map<int, std::string>& lines) {
    std::vector<std::string> all(181);
    all[1] = "PCBOARD.DAT version 14.0";  // characters 21 to 24: 14.0
    all[29] = "NODE\\USERS";
    all[30] = "NODE\\CALLER";
    all[52] = "NONE";
    all[110] = "37";
    all[111] = "0";
    for (const auto& [n, text] : lines) all.at(static_cast<std::size_t>(n)) = text;
    std::string s;
    for (std::size_t n = 1; n < all.size(); ++n) s += all[n] + "\r\n";
    return s;
}

// A USERS record of 400 pattern bytes with the fields the logoff touches.
inline std::string user_record_bytes(int seed, std::string_view last_date,
                                     std::uint16_t minutes_today) {
    std::string s(400, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((seed + i * 11) & 0x7F);
    put(s, 87, last_date);              // last date, YYMMDD
    put(s, 93, "11:11");                // last time
    put(s, 107, "\x14");                // security 20
    put16(s, 183, minutes_today);       // minutes today
    put(s, 192, std::string(1, '\0'));  // last conference 0
    return s;
}

class door_node : public ::testing::Test {
  protected:
    void SetUp() override {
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
        dos::reset_files();
        bios::clear_keys();
        host::set_clock(nullptr);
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

    test::temp_dir dir;
    test::cwd_guard cwd;
    host::manual_clock clock{1991, 6, 25, 12, 0, 0};
};

}  // namespace doortest
