// The configuration file: its header, the level table scanned for the
// caller's level (free-format numbers, the first match, the 16-bit
// comparison), the "not found" message, and the run-time errors of a missing
// file and of text where a number belongs.
#include "main/ratio_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "kit/door/close_door.h"
#include "kit/door/kit_init.h"
#include "kit/door/open_door.h"
#include "main/ratio_checks.h"
#include "platform/dos/dos_faults.h"
#include "platform/rt/system.h"
#include "tests/main/ratio_node.h"

namespace {

using ratiotest::caller;
using ratiotest::config_header;

const std::string esc = "\x1B";
const std::string not_found_line = "               " + esc +
                                   "[0;1;31;5mSecurity Level Not Found!  " + esc +
                                   "[0;1;33mRatio NOT ENFORCED!\r\n";

class RatioConfig : public ratiotest::ratio_node {};

TEST_F(RatioConfig, HeaderLinesAreTextToTheirMaximum) {
    const std::string long_name = "  " + std::string(70, 'N');  // blanks belong to the name
    dir.write("KESTREL.CNF", "h " + std::string(300, 'x') + "\r\n" + std::string(80, 't') +
                                 "\r\n  -77 and more\r\n" + long_name + "\r\nFILE.TXT  \r\n" +
                                 " MSG\r\n10 0 0 0 0\r\n");
    load_ratio_config();
    EXPECT_EQ(ratio_cfg.comm_driver_line.view(), "h " + std::string(253, 'x'));
    EXPECT_EQ(ratio_cfg.config_title.view(), std::string(65, 't'));
    EXPECT_EQ(ratio_cfg.config_number, -77);
    EXPECT_EQ(ratio_cfg.allowance_display_file.view(), long_name.substr(0, 64));
    EXPECT_EQ(ratio_cfg.file_ratio_display_file.view(), "FILE.TXT  ");
    EXPECT_EQ(ratio_cfg.message_ratio_display_file.view(), " MSG");
    // The file stays open at the level table.
    EXPECT_EQ(ratio_cfg.ratio_config.mode, rt::text_mode::input);
    EXPECT_EQ(rt::read_int(ratio_cfg.ratio_config), 10);
}

// The kit's look at line 1 (the serial driver) is made on the door's own
// record of the file: one open in all, the header read on from where the
// kit's look left it (a first line longer than the record's buffer too),
// and the driver chosen from that line as before.
TEST_F(RatioConfig, TheKitsLookAtLineOneIsTheHeadersOpen) {
    set_config_opener(open_ratio_config_for_kit);
    dir.write("KESTREL.CNF", "i " + std::string(300, 'x') + "\r\nTitle\r\n42\r\nALLOW\r\n" +
                                 "FILERAT\r\nMSGRAT\r\n20 0 0 0 0\r\n");
    door.local_mode = false;
    door.bios_serial = true;
    const int opens = dos::call_count(dos::service::open);
    select_comm_driver();
    EXPECT_FALSE(door.bios_serial);
    EXPECT_EQ(ratio_cfg.ratio_config.mode, rt::text_mode::input);
    load_ratio_config();
    EXPECT_EQ(dos::call_count(dos::service::open) - opens, 1);
    EXPECT_EQ(ratio_cfg.comm_driver_line.view(), "i " + std::string(253, 'x'));
    EXPECT_EQ(ratio_cfg.config_title.view(), "Title");
    EXPECT_EQ(ratio_cfg.config_number, 42);
    EXPECT_EQ(ratio_cfg.allowance_display_file.view(), "ALLOW");
    EXPECT_EQ(ratio_cfg.message_ratio_display_file.view(), "MSGRAT");
    EXPECT_EQ(rt::read_int(ratio_cfg.ratio_config), 20);
    set_config_opener(nullptr);
}

// Which row, if any, applies to the caller. Each row's cap tells the rows
// apart; with a byte ratio of 0 and nothing downloaded today the allowance is
// the cap.
TEST_F(RatioConfig, LevelTable) {
    struct row {
        const char* what;
        std::string table;
        std::uint16_t security;
        std::int32_t allowance;  // -1: no row matched
    };
    const row rows[] = {
        {"the row for the level", "5 0 0 0 5000\r\n10 0 0 0 10000\r\n20 0 0 0 20000\r\n", 10,
         10000},
        {"rows in any order", "20 0 0 0 20000\r\n10 0 0 0 10000\r\n", 10, 10000},
        {"the first of two rows wins", "10 0 0 0 1000\r\n10 0 0 0 2000\r\n", 10, 1000},
        // Line ends between the numbers are blanks; after the fifth number
        // the rest of the line is skipped, words and all.
        {"a split row", "10\r\n  0 0\r\n0 3000 not a number\r\n20 0 0 0 4000\r\n", 10, 3000},
        {"the row after a split row", "10\r\n  0 0\r\n0 3000 not a number\r\n20 0 0 0 4000\r\n", 20,
         4000},
        {"tabs and a last line without its end", "10\t0\t0 0\t 7000", 10, 7000},
        {"signs, fractions and exponents", "+10 0.0 -0 0E0 8.0E3\r\n", 10, 8000},
        {"the comparison is exact", "10 0 0 0 1000\r\n", 11, -1},
        {"an empty table", "", 10, -1},
        // An empty line after the last row is one more row, of zeros.
        {"trailing empty lines give a level 0 row", "10 0 0 0 1000\r\n\r\n\r\n", 0, 0},
        {"a caller of level 0 without them", "10 0 0 0 1000\r\n", 0, -1},
        {"blanks after the last row", "10 0 0 0 1000\r\n   ", 0, 0},
        // Between rows an empty line is only blanks before the next number.
        {"an empty line between rows is skipped", "10 0 0 0 1000\r\n\r\n20 0 0 0 2000\r\n", 0, -1},
        {"the row after an empty line", "10 0 0 0 1000\r\n \r\n20 0 0 0 2000\r\n", 20, 2000},
        // 16 bits: PCBoard's level FFFFh is the row's -1.
        {"a negative level", "-1 0 0 0 1100\r\n", 0xFFFF, 1100},
        {"the highest level", "32767 0 0 0 1200\r\n", 32767, 1200},
        // Ctrl-Z ends the text.
        {"rows after a Ctrl-Z",
         "10 0 0 0 1000\r\n\x1A"
         "20 0 0 0 2000\r\n",
         20, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        dir.write("KESTREL.CNF", config_header + r.table);
        caller c;
        c.security = r.security;
        load_caller(c);
        const std::string users_before = dir.read("NODE/users.sys");
        std::filesystem::remove(dir.file("NODE/PCBOARD.SYS"));
        ratios.download_allowance = -1;
        screen.clear();

        load_ratio_config();
        enforce_level_table();

        if (r.allowance < 0) {
            EXPECT_EQ(shown(), not_found_line);
            EXPECT_EQ(ratio_cfg.ratio_config.mode, rt::text_mode::closed);
            // Nothing enforced and neither door file written.
            EXPECT_EQ(ratios.download_allowance, -1);
            EXPECT_EQ(dir.read("NODE/users.sys"), users_before);
            EXPECT_FALSE(dir.exists("NODE/PCBOARD.SYS"));
        } else {
            EXPECT_EQ(shown().find("Not Found"), std::string::npos) << shown();
            EXPECT_EQ(ratios.download_allowance, r.allowance);
            EXPECT_TRUE(dir.exists("NODE/PCBOARD.SYS"));
            // Left open after a match; the process end releases it.
            EXPECT_EQ(ratio_cfg.ratio_config.mode, rt::text_mode::input);
            if (ratio_cfg.ratio_config.mode != rt::text_mode::closed)
                rt::close(ratio_cfg.ratio_config);
        }
    }
}

// The row's reals reach the checks as they were written.
TEST_F(RatioConfig, MatchedRowIsEnforced) {
    dir.write("KESTREL.CNF", config_header + "10 2 3 5 500000\r\n");
    load_caller(caller{});
    load_ratio_config();
    enforce_level_table();
    EXPECT_EQ(ratios.download_allowance, 50000);
    EXPECT_NE(shown().find("<allow 2.00 48 500k>"), std::string::npos) << shown();
}

// A second start in one process: kit_init runs the door's own reset, which
// closes the file and forgets the header, the row and the checks' results.
TEST_F(RatioConfig, KitInitStartsTheRatioDoorAgain) {
    dir.write("KESTREL.CNF", config_header + "10 2 3 5 500000\r\n");
    load_caller(caller{});
    load_ratio_config();
    enforce_level_table();
    ASSERT_TRUE(ratio_cfg.level_found);
    ASSERT_NE(ratios.download_allowance, 0);
    ASSERT_EQ(ratio_cfg.ratio_config.mode, rt::text_mode::input);

    kit_init();
    EXPECT_EQ(ratio_cfg.ratio_config.mode, rt::text_mode::closed);
    EXPECT_EQ(ratio_cfg.comm_driver_line, "");
    EXPECT_EQ(ratio_cfg.config_title, "");
    EXPECT_EQ(ratio_cfg.allowance_display_file, "");
    EXPECT_FALSE(ratio_cfg.level_found);
    EXPECT_EQ(ratio_cfg.ratio_level.level, 0);
    EXPECT_EQ(ratios.download_allowance, 0);
    EXPECT_FALSE(ratios.message_ratio_exceeded);
    EXPECT_FALSE(ratios.file_ratio_exceeded);
}

TEST_F(RatioConfig, ShortFileHasEmptyNamesAndNoRows) {
    dir.write("KESTREL.CNF", "I\r\nTitle\r\n");
    load_caller(caller{});
    load_ratio_config();
    EXPECT_EQ(ratio_cfg.comm_driver_line.view(), "I");
    EXPECT_EQ(ratio_cfg.config_number, 0);
    EXPECT_TRUE(ratio_cfg.allowance_display_file.empty());
    EXPECT_TRUE(ratio_cfg.message_ratio_display_file.empty());
    enforce_level_table();
    EXPECT_EQ(shown(), not_found_line);
}

// The run-time's I/O errors become the door's fatal error through the trap.
TEST_F(RatioConfig, RunTimeErrors) {
    struct row {
        const char* what;
        const char* file;  // nullptr: no file
        int code;
        bool in_header;
    };
    const row rows[] = {
        {"no configuration file", nullptr, 2, true},
        {"text as line 3", "I\r\nT\r\nabc\r\nA\r\nF\r\nM\r\n", 106, true},
        // An empty line 3 runs the number read on into line 4.
        {"no number in line 3", "I\r\nT\r\n\r\nALLOW\r\nF\r\nM\r\n", 106, true},
        {"a word as a level", "I\r\nT\r\n1\r\nA\r\nF\r\nM\r\nten 0 0 0 0\r\n", 106, false},
        {"a word as a ratio", "I\r\nT\r\n1\r\nA\r\nF\r\nM\r\n5 0 0 0 0\r\n10 2,5 0 0 0\r\n", 106,
         false},
        {"a level beyond 16 bits", "I\r\nT\r\n1\r\nA\r\nF\r\nM\r\n70000 0 0 0 0\r\n", 106, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove(dir.file("KESTREL.CNF"));
        if (r.file != nullptr) dir.write("KESTREL.CNF", r.file);
        load_caller(caller{});
        door.door_name = "KESTREL";
        install_error_trap();
        release_screen();
        const std::string report =
            "Runtime error: " + std::to_string(r.code) + " PC=[0-9A-F]{4}:[0-9A-F]{4}";
        if (r.in_header) {
            EXPECT_EXIT(load_ratio_config(), testing::ExitedWithCode(99), report);
        } else {
            load_ratio_config();
            EXPECT_EXIT(enforce_level_table(), testing::ExitedWithCode(99), report);
            rt::close(ratio_cfg.ratio_config);
        }
        rt::program.exit_proc = nullptr;
        const std::string log = dir.read("$door.err");
        EXPECT_NE(log.find(" in KESTREL "), std::string::npos) << log;
        std::filesystem::remove(dir.file("$door.err"));
    }
}

}  // namespace
