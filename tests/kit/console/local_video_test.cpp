// The local console on a memory screen: the ANSI parser against screen dumps
// (sequences cut between writes, missing, surplus and oversized parameters,
// the colour map), the caller window and the status rows, the start-up's BIOS
// and row-count choices, and the local keys.
#include "kit/console/local_video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/clean_door.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_video.h"
#include "platform/dos/dos_system.h"
#include "platform/hw/video_memory.h"
#include "platform/pc.h"
#include "platform/rt/textfile.h"
#include "platform/screen/screen_lib.h"
#include "platform/screen/terminal.h"

namespace {

std::string hex2(unsigned v) {
    const char* h = "0123456789ABCDEF";
    return {h[(v >> 4) & 15], h[v & 15]};
}

// Shows control characters, so that a failing case prints readably.
std::string visible(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == 27)
            out += "<ESC>";
        else
            out += c;
    }
    return out;
}

void start_screen(int rows) {
    test::start_clean_door();
    video::screen_open_memory(rows);
    bios::clear_keys();
    reset_local_video();
    dos::unsetenv("PCB");
    dos::unsetenv("OVCRT");
}

// A door as it runs: the screen started, the caller window above the status
// rows, grey on black.
class LocalConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        start_screen(25);
        video_init();
        caller_window(local_screen.window_bottom);
    }
    void TearDown() override {
        dos::reload_environment();
        video::screen_open_memory(25);
        test::leave_clean_door();
    }

    static void write_all(const std::vector<std::string>& writes) {
        for (const std::string& w : writes) console_write_text(w);
    }
};

struct parse_case {
    std::vector<std::string> writes;
    int column, row;  // cursor afterwards
    unsigned attr;    // current attribute afterwards
    bool moved;       // cursor_moved afterwards
};

TEST_F(LocalConsole, CarriesOutSequencesAsTheCallerSeesThem) {
    const std::string e = "\x1b";
    const std::vector<parse_case> cases = {
        // Positions: row first, column second; a missing parameter is 1.
        {{e + "[10;20H"}, 20, 10, 0x07, true},
        {{e + "[;5H"}, 5, 1, 0x07, true},
        {{e + "[7H"}, 1, 7, 0x07, true},
        {{e + "[3;4fX"}, 5, 3, 0x07, true},
        {{e + "[10;20H", e + "[H"}, 1, 1, 0x07, true},
        // 281 kept in 8 bits is 25.
        {{e + "[5;281H"}, 25, 5, 0x07, true},
        // A place outside the caller window is ignored.
        {{e + "[10;20H", e + "[24;1H"}, 20, 10, 0x07, true},
        {{e + "[10;20H", e + "[5;81H"}, 20, 10, 0x07, true},
        // Relative moves; below 1 is taken as 1, past the window ignored.
        {{e + "[10;10H", e + "[3A"}, 10, 7, 0x07, true},
        {{e + "[10;10H", e + "[A"}, 10, 9, 0x07, true},
        {{e + "[10;10H", e + "[2B"}, 10, 12, 0x07, true},
        {{e + "[10;10H", e + "[5C"}, 15, 10, 0x07, true},
        {{e + "[10;10H", e + "[4D"}, 6, 10, 0x07, true},
        {{e + "[10;10H", e + "[20A"}, 10, 1, 0x07, true},
        {{e + "[10;10H", e + "[30D"}, 1, 10, 0x07, true},
        {{e + "[10;10H", e + "[99C"}, 10, 10, 0x07, true},
        {{e + "[10;10H", e + "[30B"}, 10, 10, 0x07, true},
        // Save and restore.
        {{e + "[5;6H" + e + "[s" + e + "[20;30H" + e + "[u"}, 6, 5, 0x07, true},
        // A sequence cut between writes: after ESC, after "[", inside a number.
        {{e, "[12;7H"}, 7, 12, 0x07, true},
        {{e + "[", "4;2H"}, 2, 4, 0x07, true},
        {{e + "[1", "5;3H"}, 3, 15, 0x07, true},
        {{e + "[1;3", "1mX"}, 2, 1, 0x0C, false},
        {{e + "[1;", "", "33;4", "4m"}, 1, 1, 0x1E, false},
        // Colours.
        {{e + "[1;33;44m"}, 1, 1, 0x1E, false},
        {{e + "[1;33;44m", e + "[0m"}, 1, 1, 0x07, false},
        {{e + "[36m"}, 1, 1, 0x03, false},
        {{e + "[5;31m"}, 1, 1, 0x84, false},
        {{e + "[1;5;37;41m"}, 1, 1, 0xCF, false},
        {{e + "[30;47m"}, 1, 1, 0x70, false},
        {{e + "[1;32m", e + "[34m"}, 1, 1, 0x09, false},
        {{e + "[1;32m", e + "[40m"}, 1, 1, 0x0A, false},
        // 289 kept in 8 bits is 33; unknown values change nothing.
        {{e + "[289m"}, 1, 1, 0x06, false},
        {{e + "[2;4;7;38;48;90m"}, 1, 1, 0x07, false},
        // Ten parameters are kept: the eleventh (32) is dropped, while a tenth
        // that ends the sequence counts.
        {{e + "[0;0;0;0;0;0;0;0;0;1;32m"}, 1, 1, 0x0F, false},
        {{e + "[0;0;0;0;0;0;0;0;0;33m"}, 1, 1, 0x06, false},
        {{e + "[0;0;0;0;0;0;0;0;0;0;1m"}, 1, 1, 0x07, false},
        // Any letter ends a sequence; other characters inside are passed over.
        {{e + "[5ZX"}, 2, 1, 0x07, false},
        {{e + "[?7hX"}, 2, 1, 0x07, false},
        {{e + "[=3;4H"}, 4, 3, 0x07, true},
        // Plain text moves the cursor but is no sequence.
        {{"Hello"}, 6, 1, 0x07, false},
    };
    for (const parse_case& c : cases) {
        std::string name;
        for (const std::string& w : c.writes) name += "[" + visible(w) + "]";
        SCOPED_TRACE(name);
        start_screen(25);
        video_init();
        caller_window(local_screen.window_bottom);
        write_all(c.writes);
        EXPECT_EQ(cursor_column(), c.column);
        EXPECT_EQ(cursor_row(), c.row);
        EXPECT_EQ(hex2(video::text_attribute()), hex2(c.attr));
        EXPECT_EQ(local_screen.cursor_moved, c.moved);
        EXPECT_FALSE(local_screen.in_escape);
    }
}

TEST_F(LocalConsole, TextAroundSequencesLandsInTheirColours) {
    // The sequence is cut after "1;3"; the second write finishes it, writes
    // text, and carries out a further sequence.
    write_all({"AB\x1b[1;3", "1mCD\x1b[0;32mEF"});
    EXPECT_EQ(video::dump_row(0), "ABCDEF");
    EXPECT_EQ(video::dump_attributes().substr(0, 12), "07070C0C0202");
    EXPECT_FALSE(local_screen.in_escape);

    // ESC as the last character of a write.
    console_write_text("G\x1b");
    EXPECT_TRUE(local_screen.in_escape);
    console_write_text("[1;37;44mH");
    EXPECT_EQ(video::dump_row(0), "ABCDEFGH");
    EXPECT_EQ(video::dump_attributes().substr(12, 4), "021F");
}

TEST_F(LocalConsole, PlainM_RebuildsFromTheLastColoursWithTodaysBoldAndBlink) {
    console_write_text("\x1b[33;44m");
    EXPECT_EQ(hex2(video::text_attribute()), "16");
    // Something else (the status area) changes the attribute in between.
    attr_highlight();
    console_write_text("\x1b[m");
    EXPECT_EQ(hex2(video::text_attribute()), "1E");
    attr_blink();
    console_write_text("\x1b[m");
    EXPECT_EQ(hex2(video::text_attribute()), "96");
}

TEST_F(LocalConsole, ColoursStartFromTheScreensAttribute) {
    start_screen(25);
    video::set_text_attribute(0x35);
    video_init();
    EXPECT_EQ(local_screen.ansi_fg, 5);
    EXPECT_EQ(local_screen.ansi_bg, 3);
    console_write_text("\x1b[1m");
    EXPECT_EQ(hex2(video::text_attribute()), "3D");
}

TEST_F(LocalConsole, MonochromeModeDarkensTheForegroundOnABackground) {
    video::set_video_mode(video::mode_mono_text);
    const struct {
        const char* seq;
        unsigned attr;
    } cases[] = {
        {"\x1b[0;33;44m", 0x10},
        {"\x1b[0;1;37;47m", 0x78},
        {"\x1b[0;1;37;40m", 0x0F},
        {"\x1b[0;5;32m", 0x82},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(visible(c.seq));
        console_write_text(c.seq);
        EXPECT_EQ(hex2(video::text_attribute()), hex2(c.attr));
    }
}

TEST_F(LocalConsole, ClearingStaysInTheCallerWindow) {
    full_window();
    goto_xy(1, local_screen.window_bottom + 1);
    video::write("STATUS ONE");
    goto_xy(1, local_screen.window_bottom + 2);
    video::write("STATUS TWO");
    caller_window(local_screen.window_bottom);
    for (int i = 0; i < 30; ++i) console_write_text("a line of caller text\r\n");
    console_write_text("\x1b[44m\x1b[10;5H\x1b[2J");
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 1);
    for (int row = 0; row < 23; ++row) EXPECT_EQ(video::dump_row(row), "") << "row " << row;
    EXPECT_EQ(video::dump_row(23), "STATUS ONE");
    EXPECT_EQ(video::dump_row(24), "STATUS TWO");
    // The window is blanked in the current colour.
    EXPECT_EQ(video::get_cell(22, 79).attr, 0x17);
    EXPECT_EQ(video::get_cell(23, 79).attr, 0x07);

    console_write_text("\x1b[0mABCDEFGH\x1b[4D\x1b[K!");
    EXPECT_EQ(video::dump_row(0), "ABCD!");
    EXPECT_EQ(cursor_column(), 6);
}

TEST_F(LocalConsole, WritesThroughTheTextDevicesAndTheStandardOutput) {
    // 135 bytes: the run-time hands them over in two buffers, cutting the
    // sequence after its "[".
    const std::string text = std::string(126, 'a') + "\x1b[1;33mYZ";
    rt::write(local_screen.local_console, text);
    EXPECT_EQ(rt::io_result(), 0);
    EXPECT_EQ(video::dump_row(0), std::string(80, 'a'));
    EXPECT_EQ(video::dump_row(1), std::string(46, 'a') + "YZ");
    EXPECT_EQ(video::get_cell(1, 46).attr, 0x0E);
    EXPECT_EQ(video::get_cell(1, 45).attr, 0x07);

    rt::write(rt::std_files.std_output, "\r\n\x1b[0;32mout");
    rt::writeln(rt::std_files.std_output);
    EXPECT_EQ(rt::io_result(), 0);
    EXPECT_EQ(video::dump_row(2), "out");
    EXPECT_EQ(video::get_cell(2, 0).attr, 0x02);
    EXPECT_EQ(cursor_row(), 4);

    // The screen library's own device interprets nothing.
    rt::write(local_screen.screen_output, "\x1b[H");
    EXPECT_EQ(rt::io_result(), 0);
    EXPECT_EQ(cursor_row(), 4);
    EXPECT_EQ(cursor_column(), 4);
}

TEST(LocalConsoleStart, DropsWhatTheStandardOutputHeldBefore) {
    start_screen(25);
    rt::std_files.std_output.buffer[0] = 'X';
    rt::std_files.std_output.buffer[1] = 'Y';
    rt::std_files.std_output.buf_pos = 2;
    video_init();
    rt::write(rt::std_files.std_output, "ok");
    EXPECT_EQ(rt::io_result(), 0);
    EXPECT_EQ(video::dump_row(0), "ok");
    video::screen_open_memory(25);
    test::leave_clean_door();
}

struct start_case {
    const char* pcb;    // nullptr: unset
    const char* ovcrt;  // nullptr: unset
    int rows;
    int window_bottom;
    bool direct;
};

TEST(LocalConsoleStart, ChoosesBiosOutputAndAsksTheRowCount) {
    const start_case cases[] = {
        {nullptr, nullptr, 25, 23, true},
        {nullptr, nullptr, 43, 41, true},
        {nullptr, nullptr, 50, 48, true},
        {nullptr, nullptr, 60, 58, true},
        {"C:\\PCB /BIO", nullptr, 50, 23, false},
        {"/BIO", nullptr, 43, 23, false},
        {"/bio", nullptr, 50, 48, true},  // PCBoard's option is upper case
        {"", nullptr, 50, 48, true},
        {nullptr, "1", 50, 23, false},
        {nullptr, "", 50, 48, true},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(std::string("PCB=") + (c.pcb ? c.pcb : "(unset)") + " OVCRT=" +
                     (c.ovcrt ? c.ovcrt : "(unset)") + " rows=" + std::to_string(c.rows));
        start_screen(c.rows);
        if (c.pcb) dos::setenv("PCB", c.pcb);
        if (c.ovcrt) dos::setenv("OVCRT", c.ovcrt);
        video_init();
        EXPECT_EQ(local_screen.window_bottom, c.window_bottom);
        EXPECT_EQ(local_screen.direct_video, c.direct);
        EXPECT_EQ(video::direct_video(), c.direct);
        const video::window_rect w = video::window();
        EXPECT_EQ(w.top, 1);
        EXPECT_EQ(w.bottom, c.window_bottom + 2);
        EXPECT_EQ(w.right, 80);
    }
    dos::reload_environment();
    video::screen_open_memory(25);
    test::leave_clean_door();
}

TEST(LocalConsoleStart, BiosOutputDrawsTheSamePicture) {
    start_screen(25);
    dos::setenv("PCB", "/BIO");
    video_init();
    caller_window(local_screen.window_bottom);
    console_write_text("\x1b[2;3H\x1b[1;31mhot\x1b[0m cold");
    EXPECT_EQ(video::dump_row(1), "  hot cold");
    EXPECT_EQ(video::get_cell(1, 2).attr, 0x0C);
    EXPECT_EQ(video::get_cell(1, 6).attr, 0x07);
    EXPECT_EQ(cursor_column(), 11);
    dos::reload_environment();
    video::screen_open_memory(25);
    test::leave_clean_door();
}

TEST(LocalConsoleStart, TakesTheRowsFromTheSettingWhenItStartsTheScreen) {
    // No memory screen opened first (the machine just powered on): the
    // start-up brings up the screen itself.
    pc::power_on();
    ::setenv("KESTREL_CONSOLE", "none", 1);
    ::setenv("KESTREL_ROWS", "50", 1);
    reset_local_video();
    dos::reload_environment();
    dos::unsetenv("OVCRT");
    dos::setenv("PCB", "/BIO");
    video_init();
    EXPECT_EQ(video::rows(), 50);
    EXPECT_EQ(local_screen.window_bottom, 23);
    EXPECT_FALSE(video::direct_video());
    video::set_local_text_sink(false);
    ::unsetenv("KESTREL_CONSOLE");
    ::unsetenv("KESTREL_ROWS");
    dos::reload_environment();
    video::screen_open_memory(25);
    test::leave_clean_door();
}

TEST(LocalConsoleStart, StatusRowsOfA43RowScreen) {
    start_screen(43);
    video_init();
    ASSERT_EQ(local_screen.window_bottom, 41);
    // As the status area draws itself: full screen, then back to the caller.
    full_window();
    goto_xy(1, local_screen.window_bottom + 1);
    attr_status();
    video::write("row one");
    goto_xy(1, local_screen.window_bottom + 2);
    attr_blink();
    video::write("row two");
    caller_window(local_screen.window_bottom);
    attr_highlight();
    for (int i = 0; i < 60; ++i) console_write_text("scrolling\r\n");
    EXPECT_EQ(video::dump_row(41), "row one");
    EXPECT_EQ(video::dump_row(42), "row two");
    EXPECT_EQ(video::get_cell(41, 0).attr, 0x70);
    EXPECT_EQ(video::get_cell(42, 0).attr, 0xF0);
    EXPECT_EQ(video::dump_row(40), "");
    EXPECT_EQ(video::dump_row(39), "scrolling");
    EXPECT_EQ(cursor_row(), 41);

    hide_cursor();
    EXPECT_EQ(bios::get_cursor_position().row, 43);  // one below the last row (42)
    EXPECT_EQ(bios::get_cursor_position().column, 0);
    bios_cursor(5, 3);
    EXPECT_EQ(bios::get_cursor_position().row, 2);
    EXPECT_EQ(bios::get_cursor_position().column, 4);
    video::screen_open_memory(25);
    test::leave_clean_door();
}

TEST_F(LocalConsole, AnyBytesStayInsideTheCallerWindow) {
    full_window();
    goto_xy(1, local_screen.window_bottom + 1);
    video::write("status one");
    goto_xy(1, local_screen.window_bottom + 2);
    video::write("status two");
    caller_window(local_screen.window_bottom);
    // Mostly sequence material, cut at random places.
    const std::string alphabet = "\x1b\x1b[[;;0123456789999HfABCDJKmsuZz?\r\n\b\a\x07xy\xff";
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string chunk(next() % 40, ' ');
        for (char& c : chunk) c = alphabet[next() % alphabet.size()];
        console_write_text(chunk);
        // The hardware cursor itself, not the library's clamped view of it.
        ASSERT_LT(bios::get_cursor_position().row, local_screen.window_bottom) << "round " << round;
        ASSERT_LT(bios::get_cursor_position().column, 80) << "round " << round;
        ASSERT_LE(local_screen.ansi_param_count, 10);
    }
    EXPECT_EQ(video::dump_row(23), "status one");
    EXPECT_EQ(video::dump_row(24), "status two");
}

TEST_F(LocalConsole, WindowsHomeTheCursorAndPositionsStartAtOne) {
    console_write_text("\x1b[10;10H");
    caller_window(5);
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 1);
    goto_xy(7, 3);
    goto_xy(0, -4);
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 1);
    goto_xy(1, 6);  // below the window: ignored
    EXPECT_EQ(cursor_row(), 1);
    full_window();
    goto_xy(1, 25);
    EXPECT_EQ(cursor_row(), 25);
}

TEST_F(LocalConsole, SavesAndRestoresTheTextAttribute) {
    console_write_text("\x1b[1;33;44m");
    save_text_attr();
    EXPECT_EQ(local_screen.saved_attribute, 0x1E);
    attr_status();
    EXPECT_EQ(hex2(video::text_attribute()), "70");
    restore_text_attr();
    EXPECT_EQ(hex2(video::text_attribute()), "1E");
}

TEST_F(LocalConsole, ExtendedKeysReadAsZeroThenTheScanCode) {
    EXPECT_FALSE(local_key_pressed());
    bios::push_key(0x3B, 0);    // F1
    bios::push_key(0x1E, 'a');  // a
    ASSERT_TRUE(local_key_pressed());
    EXPECT_EQ(local_read_key(), 0);
    EXPECT_TRUE(local_key_pressed());  // the scan code is waiting
    EXPECT_EQ(local_read_key(), 0x3B);
    EXPECT_EQ(local_read_key(), 'a');
    EXPECT_FALSE(local_key_pressed());
}

}  // namespace
