#include "kit/pcbfiles/pcboard_dat.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kit/door/open_door.h"
#include "kit/input/commands.h"
#include "kit/output/output.h"
#include "kit/serial/com_port.h"
#include "kit/support/heap_strings.h"
#include "kit/support/readbas.h"
#include "tests/kit/pcbfiles/node_fixture.h"

namespace {

// Characters 21 to 24 of line 1 hold the version.
std::string version_line(std::string_view version) {
    // The fixed text is 20 characters long, which is what puts the version at character 21; a
    // change in its length would move the version out of place.
    return "PCBOARD.DAT version " + std::string(version);
}

// A PCBOARD.DAT of count lines, line n holding "L<n>" unless given.
std::string dat_file(int count, const std::map<int, std::string>& lines) {
    std::string s;
    for (int n = 1; n <= count; ++n) {
        auto it = lines.find(n);
        s += it != lines.end() ? it->second : "L" + std::to_string(n);
        s += "\r\n";
    }
    return s;
}

// A value on every line the kit uses, each one a line away from lines that
// are read with other kinds, so a reader out of step shows.
std::map<int, std::string> used_lines(std::string_view version) {
    // dat_file() drops the entries beyond its count, so the same map also serves for files that
    // end early.
    std::map<int, std::string> m = {
        {1, version_line(version)},
        {2, "Sysop Name"},
        {5, "Y"},
        {29, "C:\\PCB\\USERS"},
        {30, "C:\\PCB\\CALLER"},
        {33, "C:\\PCB\\DLPATH.LST"},
        {41, "C:\\PCB\\USERNET"},
        {47, "C:\\PCB\\LOGOFF"},
        {52, "  COM2 # the modem"},
        {56, "ATH1M0"},
        {57, "-1"},
        {61, "-1"},
        {71, " Y"},  // a leading space: off
        {78, "Yes"},
        {81, "-1"},
        {89, "5"},
        {90, "-1"},
        {91, "3"},
        {93, "30 # seconds"},  // anything after the digits: 0
        {94, "Test Board"},
        {96, ".ARCX"},
        {110, "37"},
        {111, "1"},
        {112, "-1"},
        {113, "  04:30"},
        {114, "  10"},
        {116, "-1"},
        {119, "1"},
    };
    for (int k = 1; k <= 10; ++k) m[96 + k] = "macro " + std::to_string(k);
    return m;
}

class PcboardDat : public pcbtest::node_test {
  protected:
    void SetUp() override {
        node_test::SetUp();
        free_str(output.caller_log_name);
        output.colour_words[0] = "0";
        serial.com_port = 9;
        // The caller's last command word is not READBAS's scratch.
        cmd.cmd_word = "Q";
    }
    void TearDown() override {
        free_str(output.caller_log_name);
        node_test::TearDown();
    }
};

TEST_F(PcboardDat, Version145FileIsReadByLineNumberUpToLine180) {
    std::map<int, std::string> lines = used_lines("14.5");
    lines[180] = "line 180";
    dir.write("PCB/PCBOARD.DAT", dat_file(185, lines));
    pcbsys.pcbsys_rec.ps_graphics = '7';
    capture_console();
    load_pcboard_dat();

    const pcb::pcbdat_config& c = pcbdat_config;
    EXPECT_TRUE(c.version_145);
    EXPECT_EQ(heap_view(c.sysop_name), "Sysop Name");
    EXPECT_TRUE(c.local_graphics);
    EXPECT_EQ(heap_view(c.users_file_name), "C:\\PCB\\USERS");
    EXPECT_EQ(heap_view(c.security_file_name), "C:\\PCB\\DLPATH.LST");
    EXPECT_EQ(heap_view(c.node_status_file), "C:\\PCB\\USERNET");
    EXPECT_EQ(heap_view(c.logoff_file), "C:\\PCB\\LOGOFF");
    EXPECT_EQ(c.com_port, 2);
    EXPECT_EQ(heap_view(c.off_hook_command), "ATH1M0");
    EXPECT_TRUE(c.ignore_cts);
    EXPECT_TRUE(c.off_hook_after_call);
    EXPECT_FALSE(c.allow_all_chars);
    EXPECT_TRUE(c.exit_after_call);
    EXPECT_TRUE(c.subscription_mode);
    EXPECT_EQ(c.keyboard_timeout, 5);
    EXPECT_TRUE(c.network);
    EXPECT_EQ(heap_view(c.node_number), "3");
    EXPECT_EQ(c.chat_check_interval, 0);
    EXPECT_EQ(heap_view(c.board_name), "Test Board");
    EXPECT_EQ(c.archive_ext.str(), ".ARC");
    for (int k = 1; k <= 10; ++k) {
        EXPECT_EQ(heap_view(c.macro_keys[k - 1]), "macro " + std::to_string(k)) << "key " << k;
    }
    EXPECT_EQ(c.default_colour.str(), "0;1;37");
    EXPECT_TRUE(c.event_active);
    EXPECT_EQ(c.event_time.str(), "04:30");
    EXPECT_EQ(c.event_margin, 10);
    EXPECT_TRUE(c.event_keeps_time);
    EXPECT_EQ(c.printer_number, 1);
    EXPECT_EQ(c.highest_conference, 0);
    // The network system's caller log carries the node number.
    EXPECT_EQ(heap_view(c.caller_log_name), "C:\\PCB\\CALLER3");

    // Lines 1 to 180 were read and nothing after them; the last one skipped
    // was line 179.
    EXPECT_EQ(readbas.readbas_line_number, 181);
    EXPECT_EQ(readbas.readbas_word.str(), "L179");
    EXPECT_EQ(cmd.cmd_word, "Q");
    EXPECT_EQ(readbas.readbas_buffer, nullptr);  // closed
    // No version warning; the default colour goes to the local screen.
    EXPECT_EQ(pcbtest::console_text(), "\x1B[0;1;37m");

    // The reader fills pcbdat_config alone; open_door's next step hands the
    // other units their settings.
    EXPECT_EQ(serial.com_port, 9);
    EXPECT_FALSE(serial.ignore_cts);
    EXPECT_FALSE(serial.seven_bit);
    EXPECT_EQ(output.colour_words[0].str(), "0");
    EXPECT_EQ(output.printer_number, 0);
    EXPECT_EQ(output.caller_log_name, nullptr);
    take_pcboard_dat_settings();
    EXPECT_EQ(serial.com_port, 2);
    EXPECT_TRUE(serial.ignore_cts);
    EXPECT_TRUE(serial.seven_bit);
    EXPECT_EQ(output.colour_words[0].str(), "0;1;37");
    EXPECT_EQ(output.printer_number, 1);
    EXPECT_EQ(heap_view(output.caller_log_name), "C:\\PCB\\CALLER3");
    EXPECT_EQ(c.caller_log_name, nullptr);  // taken over, not copied
}

TEST_F(PcboardDat, Version140FileStopsAtLine150) {
    dir.write("PCB/PCBOARD.DAT", dat_file(185, used_lines("14.0")));
    capture_console();
    load_pcboard_dat();
    EXPECT_FALSE(pcbdat_config.version_145);
    EXPECT_EQ(readbas.readbas_line_number, 151);
    EXPECT_EQ(readbas.readbas_word.str(), "L148");
    EXPECT_EQ(heap_view(pcbdat_config.board_name), "Test Board");
    EXPECT_EQ(pcbtest::console_text(), "\x1B[0;1;37m");
}

TEST_F(PcboardDat, OtherVersionWarnsAndIsReadAllTheSame) {
    dir.write("PCB/PCBOARD.DAT", dat_file(150, used_lines("15.0")));
    capture_console();
    load_pcboard_dat();
    EXPECT_EQ(pcbtest::console_text(),
              "Warning: not tested with this version of PCBoard!\r\n\x1B[0;1;37m");
    EXPECT_EQ(heap_view(pcbdat_config.board_name), "Test Board");
    EXPECT_EQ(pcbdat_config.keyboard_timeout, 5);
}

// Every line past the end reads as the Ctrl-Z text: flags off, numbers 0.
TEST_F(PcboardDat, ShortFileGivesEndOfFileValues) {
    std::map<int, std::string> lines = used_lines("14.5");
    dir.write("PCB/PCBOARD.DAT", dat_file(60, lines));
    capture_console();
    load_pcboard_dat();
    const pcb::pcbdat_config& c = pcbdat_config;
    const std::string ctrl_z = "\x1A";
    EXPECT_EQ(heap_view(c.users_file_name), "C:\\PCB\\USERS");  // before the end
    EXPECT_TRUE(c.ignore_cts);
    EXPECT_FALSE(c.off_hook_after_call);
    EXPECT_FALSE(c.network);
    EXPECT_EQ(c.keyboard_timeout, 0);
    EXPECT_EQ(heap_view(c.board_name), ctrl_z);
    EXPECT_EQ(heap_view(c.macro_keys[9]), ctrl_z);
    EXPECT_EQ(c.archive_ext.str(), ctrl_z);
    EXPECT_EQ(c.event_time.str(), ctrl_z);
    EXPECT_EQ(c.default_colour.str(), ctrl_z + ";" + ctrl_z);
    EXPECT_EQ(c.printer_number, 0);
    EXPECT_EQ(heap_view(c.caller_log_name), "C:\\PCB\\CALLER");  // not a network system
}

TEST_F(PcboardDat, EmptyFileStillLoads) {
    dir.write("PCB/PCBOARD.DAT", "");
    capture_console();
    load_pcboard_dat();
    EXPECT_EQ(pcbtest::console_text(),
              "Warning: not tested with this version of PCBoard!\r\n\x1B[\x1A;\x1Am");
    EXPECT_EQ(pcbdat_config.com_port, 0);
    EXPECT_EQ(heap_view(pcbdat_config.users_file_name), "\x1A");
}

TEST_F(PcboardDat, MissingFileIsFatal) {
    // The statement runs in a child process, as a death test does; the parent then reads the
    // message from the error log, which the child left in the shared current directory.
    EXPECT_FATAL(load_pcboard_dat(), "[108] Can't open: PCB\\PCBOARD.DAT\r\n");
}

// The two answers are independent. "Tested" follows the leading "14", so even a bare "14" passes;
// the 14.5 layout follows the digit after the point, so "15.5" has it without being a tested
// version, and "14.0" is the reverse.
TEST(PcboardDatRules, VersionLine) {
    struct version_case {
        const char* version;
        bool tested;
        bool v145;
    };
    for (const version_case c :
         {version_case{"14.5", true, true}, version_case{"14.0", true, false},
          version_case{"14.9", true, true}, version_case{"15.0", false, false},
          version_case{"15.5", false, true}, version_case{"14", true, false},
          version_case{"1", false, false}, version_case{"", false, false}}) {
        const std::string line = version_line(c.version);
        EXPECT_EQ(pcbdat_version_tested(line), c.tested) << '"' << line << '"';
        EXPECT_EQ(pcbdat_version_145(line), c.v145) << '"' << line << '"';
    }
    // As a signed char this byte would be negative and compare below the digits, so the character
    // has to be compared as unsigned.
    EXPECT_TRUE(pcbdat_version_145("PCBOARD.DAT version 14.\xC7"));  // a byte above 127
}

// Intensity comes first, then the colour. Only an intensity of exactly "1" gains a "0;" in front:
// "1" with "37" gives "0;1;37", but "1;5" gives "1;5;37". An empty intensity still leaves its
// semicolon, and the last case shows the result cut at 12 characters.
TEST(PcboardDatRules, DefaultColour) {
    struct colour_case {
        const char* colour;
        const char* intensity;
        const char* result;
    };
    for (const colour_case c : {colour_case{"37", "1", "0;1;37"}, colour_case{"44", "0", "0;44"},
                                colour_case{"37", "1;5", "1;5;37"}, colour_case{"37", "", ";37"},
                                colour_case{"1234567890", "0;1", "0;1;12345678"}}) {
        EXPECT_EQ(pcbdat_default_colour(c.colour, c.intensity).str(), c.result)
            << c.intensity << " / " << c.colour;
    }
}

// The port is the digit in the fourth character; a line that is too short or has no digit there
// gives 0, as "NONE" does.
TEST(PcboardDatRules, ComPort) {
    struct port_case {
        const char* line;
        std::int16_t port;
    };
    for (const port_case c :
         {port_case{"COM1", 1}, port_case{"COM2", 2}, port_case{"NONE", 0}, port_case{"COM8", 8},
          port_case{"COM", 0}, port_case{"", 0}, port_case{"COMX", 0}, port_case{"COM ", 0}}) {
        EXPECT_EQ(pcbdat_com_port(c.line), c.port) << '"' << c.line << '"';
    }
}

}  // namespace
