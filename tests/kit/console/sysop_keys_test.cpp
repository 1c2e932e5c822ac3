// The sysop's keys and the status area on a remote call with the local
// screen in memory: each view's two rows as the screen holds them (text and
// attributes), the areas ruler and its paging, the switches the keys flip,
// the time keys and the macro keys.
#include "kit/console/sysop_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/input/input_fixture.h"
#include "kit/support/heap_strings.h"
#include "platform/hw/video_memory.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"
#include "support/text_view.h"

namespace {

using test::visible;

// text padded with spaces so that what follows starts at 1-based column c.
std::string to_column(std::string text, int c) {
    // The resize also cuts a text longer than c - 1, so a left part that outgrows its space fails
    // the comparison by its own lost end and does not push the right part along. For c = 60 the
    // text becomes 59 characters and the next one starts at index 59.
    text.resize(static_cast<std::size_t>(c - 1), ' ');
    return text;
}

// The tests share global state (the caller's record, the PCBoard switches, the clock), which SetUp
// puts at known values so that both status rows can be compared as whole strings. SetUp leaves the
// cursor at column 7, row 12, a place that drawing the rows must give back.
class StatusArea : public input_test::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        reset_sysop_keys();
        // The caller's record, byte by byte at PCBoard's offsets.
        namespace at = test::user_rec_at;
        // The record starts as spaces, so a field that neither these lines nor put_status_caller
        // fill reads as blank. The whole of it is then laid over user.user_rec from offset 0,
        // which leaves nothing of an earlier test's caller in the range it covers.
        std::string rec(at::size, ' ');
        test::put(rec, at::name, "JOHN DOE");
        test::put(rec, at::last_date, "910620");
        test::put8(rec, at::security, 20);
        test::put_status_caller(rec);
        test::put(test::bytes_of(user.user_rec), 0, rec);
        door.caller_speed = "2400";
        door.caller_name = "JOHN DOE";
        door.security_level = 20;
        door.current_conference = 0;
        door.door_name = "KESTREL";
        // The switches are two characters without a terminator, "-1" for on and " 0" for off. The
        // count of 2 leaves out the literal's closing zero, which would otherwise land in the byte
        // behind the field.
        std::memcpy(pcbsys.pcbsys_rec.ps_error_corrected, "-1", 2);
        std::memcpy(pcbsys.pcbsys_rec.ps_logon_time, "13:00", 5);
        std::memcpy(pcbsys.pcbsys_rec.ps_display, "-1", 2);
        std::memcpy(pcbsys.pcbsys_rec.ps_printer, "-1", 2);
        std::memcpy(pcbsys.pcbsys_rec.ps_page_bell, "-1", 2);
        std::memcpy(pcbsys.pcbsys_rec.ps_alarm, " 0", 2);
        pcbsys.pcbsys_rec.ps_sysop_flag = ' ';
        clock.set(1991, 4, 1, 13, 5, 0);
        // The caller's text where the caller window has it.
        goto_xy(7, 12);
    }
    // These are globals that outlive the fixture. A node number or debug log left on would show up
    // in the next test's rows, as the number in front of the speed or the F behind the switches.
    void TearDown() override {
        free_str(pcbdat_config.node_number);
        reset_sysop_keys();
        diag.debug_log_on = false;
        InputTest::TearDown();
    }
    // Rows window_bottom + 1 and + 2 (1-based) as text and attributes.
    std::string row(int n) const { return video::dump_row(local_screen.window_bottom + n - 1); }
    // A row of the attribute dump is 161 characters: two hex digits for each of 80 cells and a
    // line end. With window_bottom at 23, row 2 starts at 24 * 161 = 3864, and cell k of a row is
    // found at 2 * k.
    std::string attrs(int n) const {
        const std::string all = video::dump_attributes();
        return all.substr(static_cast<std::size_t>(local_screen.window_bottom + n - 1) * 161, 160);
    }
};

// Every optional part of the view that SetUp leaves out is switched on here: the node number needs
// the network, and the F at the end of the switches comes with the debug log. The date is stored
// as 910620 and shown as 06-20-91.
TEST_F(StatusArea, TheCallerView) {
    pcbdat_config.network = true;
    savestr(pcbdat_config.node_number, "2");
    diag.debug_log_on = true;
    status_line(0);
    const std::string city = "SPRINGFIELD, IL         ";
    EXPECT_EQ(row(1), to_column("2 (2400E) JOHN DOE - " + city, 60) + "KESTREL 13:00 13:05");
    EXPECT_EQ(row(2), to_column(" (06-20-91)  #On=12  Sec0=20  Up=4/100k  Dn=13/200k  (PB)F", 66) +
                          "0 (Home)=Help");
    // The node number bright, the rest black on grey, the sysop flag
    // blinking; the window, cursor and colour back as they were.
    EXPECT_EQ(attrs(1).substr(0, 6), "0F7070") << attrs(1);
    // Cell 72 is the sysop flag: the door name fills cells 59 to 65, a space follows, and the
    // logon time takes 67 to 71. The flag is a space here, yet its cell still carries F0, which is
    // 70 with the blink bit.
    EXPECT_EQ(attrs(1).substr(2 * 72, 6), "F07070");
    EXPECT_EQ(cursor_column(), 7);
    EXPECT_EQ(cursor_row(), 12);
    EXPECT_EQ(status_area.status_view, 0);
}

// A byte count beyond 32 bits is shown in whole K, cut toward zero, on
// either side of zero (the status area only shows it).
TEST_F(StatusArea, ByteCountsBeyondThirtyTwoBitsShowInWholeKTowardZero) {
    namespace at = test::user_rec_at;
    // Even the count in K, 4882812500, is more than 32 bits can hold, so narrowing after the
    // division would fail here as surely as narrowing before it.
    test::put(test::bytes_of(user.user_rec), at::bytes_up,
              test::basic_double(5'000'000'000'512));      // 4882812500.5 K
    std::string down = test::basic_double(3'000'000'000);  // 2929687.5 K
    // The sign is the top bit of byte 6, not of the last byte as in an IEEE double. The expected
    // -2929687 tells cutting from rounding down, which would give -2929688.
    down[6] = static_cast<char>(down[6] | 0x80);           // negative
    test::put(test::bytes_of(user.user_rec), at::bytes_down, down);
    status_line(0);
    EXPECT_NE(row(2).find("Up=4/4882812500k  Dn=13/-2929687k"), std::string::npos) << row(2);
}

// The opposite of the case above: level 0 drops the date, the counts and the level from row 2, and
// without error correction the speed loses its E. The door name and the activity code must keep
// columns 60 and 66 although the text before them is shorter.
TEST_F(StatusArea, TheCallerViewOfACallerWithoutLevelOffANetwork) {
    door.security_level = 0;
    std::memcpy(pcbsys.pcbsys_rec.ps_error_corrected, " 0", 2);
    std::memcpy(pcbsys.pcbsys_rec.ps_printer, " 0", 2);
    std::memcpy(pcbsys.pcbsys_rec.ps_page_bell, " 0", 2);
    std::memcpy(pcbsys.pcbsys_rec.ps_alarm, "-1", 2);
    pcbsys.pcbsys_rec.ps_sysop_flag = 'X';
    output.printer_echo = true;
    input.activity_code = '7';
    status_line(0);
    EXPECT_EQ(row(1).substr(0, 20), " (2400) JOHN DOE - S");
    EXPECT_EQ(row(1).substr(59), "KESTREL 13:00X13:05");
    EXPECT_EQ(row(2), to_column("  (A)P", 66) + "7 (Home)=Help");
    output.printer_echo = false;
}

// The help view is fixed text, while the details view is filled from the caller's record, with the
// date left as stored (911231). The colour check covers 79 cells, 158 hex digits, and leaves out
// the row's last cell.
TEST_F(StatusArea, TheHelpAndDetailsViews) {
    status_line(1);
    EXPECT_EQ(row(1),
              "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.4");
    EXPECT_EQ(row(2),
              "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat");
    EXPECT_EQ(status_area.status_view, 1);
    status_line(3);
    EXPECT_EQ(row(1), "  217-555-0142  /  217-555-0198   E/D: 911231");
    EXPECT_EQ(row(2), "  C1: LIKES THE FILE AREAS             C2: CALLS LATE");
    std::string status_colour;
    for (int i = 0; i < 79; ++i) status_colour += "70";
    EXPECT_EQ(attrs(2).substr(0, 158), status_colour);
}

// Text is put on the screen first so that there is something to blank. The dump may then hold line
// ends alone, which means the status rows are gone too, and the cursor is not put back at 7, 12 as
// it is with the display on.
TEST_F(StatusArea, TheLocalDisplayOffBlanksTheScreen) {
    display_line("some text of the call");
    std::memcpy(pcbsys.pcbsys_rec.ps_display, " 0", 2);
    status_line(0);
    EXPECT_EQ(video::dump_text().find_first_not_of("\n"), std::string::npos);
    // The cursor waits in the caller window's corner.
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 1);
}

// A ruler is 76 characters: six in front, then 70 positions, with conference k at index 6 + k -
// first. For first 0 and highest 25 the last mark is at index 31 and 44 spaces follow. The six in
// front leave room for a hundreds digit, as the 1 of 140 at index 5 shows.
TEST(AreaRuler, ThePositionsOfSeventyConferences) {
    const std::string start =
        "      M.........1.........2.........3.........4.........5.........6.........";
    struct row {
        std::uint16_t first;
        std::int32_t highest;
        std::string ruler;
    } rows[] = {
        {0, 100, start},
        {0, 0, "      M" + std::string(69, ' ')},
        {0, 25, "      M.........1.........2....." + std::string(44, ' ')},
        // The hundreds digit of 100 stands in front of its tens digit.
        {70, 100, "      7.........8.........9........10" + std::string(39, ' ')},
        {140, 300, "     14........15........16........17........18........19........20........."},
    };
    for (const row& r : rows) {
        EXPECT_EQ(visible(make_area_ruler(r.first, r.highest)), visible(r.ruler))
            << "first " << r.first << " highest " << r.highest;
    }
}

// The first press opens the areas at 0 and each further one adds 70, going back to 0 when that
// passes the highest conference. With 100 the steps are 0, 70, then 140 wraps to 0; with 60,
// already 70 is too far and the view stays at 0.
TEST_F(StatusArea, PageUpPagesThroughTheAreasAndWraps) {
    for (const std::int16_t highest : {std::int16_t{100}, std::int16_t{60}}) {
        SCOPED_TRACE("highest conference " + std::to_string(highest));
        pcbdat_config.highest_conference = highest;
        status_line(0);
        std::vector<int> firsts;
        for (int i = 0; i < 3; ++i) {
            sysop_key(0x49);
            firsts.push_back(status_area.areas_first);
        }
        const std::vector<int> want =
            highest == 100 ? std::vector<int>{0, 70, 0} : std::vector<int>{0, 0, 0};
        EXPECT_EQ(firsts, want);
        EXPECT_EQ(row(2), " Areas:");
    }
    pcbdat_config.highest_conference = 0;
}

// Exactly "-1" counts as on; anything else, even "-0" or "xy", is taken as off and becomes "-1". A
// letter replaces a different one and clears itself when it is already there: X, N, space, X.
TEST(Toggles, SwitchesAndLetters) {
    struct row {
        std::string before, after;
    } switches[] = {{"-1", " 0"}, {" 0", "-1"}, {"  ", "-1"}, {"-0", "-1"}, {"xy", "-1"}};
    for (const row& r : switches) {
        char field[2] = {r.before[0], r.before[1]};
        toggle_switch(field);
        EXPECT_EQ(std::string(field, 2), r.after) << "\"" << r.before << "\"";
    }
    char flag = 'X';
    toggle_letter(flag, 'N');
    EXPECT_EQ(flag, 'N');
    toggle_letter(flag, 'N');
    EXPECT_EQ(flag, ' ');
    toggle_letter(flag, 'X');
    EXPECT_EQ(flag, 'X');
}

TEST_F(StatusArea, TheKeysThatFlipSwitches) {
    struct row {
        std::uint8_t scan;
        const char* label;
        char* field;
    } rows[] = {
        {0x3D, "F3 printer", pcbsys.pcbsys_rec.ps_printer},
        {0x3E, "F4 page bell", pcbsys.pcbsys_rec.ps_page_bell},
        {0x41, "F7 alarm", pcbsys.pcbsys_rec.ps_alarm},
        {0x43, "F9 display", pcbsys.pcbsys_rec.ps_display},
    };
    // Two presses give back the same two bytes because SetUp stored the proper forms "-1" and "
    // 0". A field holding two spaces would come back as " 0" and fail the second comparison.
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string before(r.field, 2);
        sysop_key(r.scan);
        EXPECT_NE(std::string(r.field, 2), before);
        sysop_key(r.scan);
        EXPECT_EQ(std::string(r.field, 2), before);
    }
    // The flag has room for one letter, so Alt-N over an X replaces it and does not clear it; the
    // second Alt-N is the one that leaves a space.
    pcbsys.pcbsys_rec.ps_sysop_flag = 'X';
    sysop_key(0x31);  // Alt-N
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_sysop_flag, 'N');
    sysop_key(0x31);
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_sysop_flag, ' ');
    sysop_key(0x2D);  // Alt-X
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_sysop_flag, 'X');
    // Alt-P: the printer takes the caller's output, without ANSI.
    output.ansi_mode = true;
    pcbsys.pcbsys_rec.ps_graphics = 'Y';
    sysop_key(0x19);
    EXPECT_TRUE(output.printer_echo);
    EXPECT_FALSE(output.ansi_mode);
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_graphics, 'N');
    sysop_key(0x19);
    EXPECT_FALSE(output.printer_echo);
}

// Home, PgUp and PgDn choose views 1, 2 and 3, and a key without a meaning of its own, such as F1
// or Esc, falls back to the caller view.
TEST_F(StatusArea, TheViewKeysAndEveryOtherKey) {
    errors.input_error_count = 7;
    struct row {
        std::uint8_t scan;
        int view;
    } rows[] = {{0x47, 1}, {0x49, 2}, {0x51, 3}, {0x3B, 0}, {0x01, 0}};
    for (const row& r : rows) {
        sysop_key(r.scan);
        EXPECT_EQ(status_area.status_view, r.view) << "scan " << int(r.scan);
    }
    EXPECT_EQ(errors.input_error_count, 0) << "a sysop key forgives the caller's errors";
}

// Down takes five minutes only while more than a few are left: at 13:55 five remain and all five
// go, at 13:57 three remain and one goes. The credit is cleared for each row, since the 5 from the
// first would leave 8 minutes at 13:57 and change the step.
TEST_F(StatusArea, TheTimeKeys) {
    struct row {
        int minute;  // of 13:xx, with 60 minutes from 13:00
        std::uint8_t scan;
        std::int16_t credit;
    } rows[] = {
        {0, 0x48, 5},    // Up: five more
        {57, 0x50, -1},  // Down with 3 left: one less
        {55, 0x50, -5},  // Down with 5 left: five less
    };
    for (const row& r : rows) {
        clock.set(1991, 4, 1, 13, r.minute, 0);
        pcbsys.pcbsys_rec.ps_credit_minutes.set(0);
        time_left();
        sysop_key(r.scan);
        EXPECT_EQ(pcbsys.pcbsys_rec.ps_credit_minutes.get(), r.credit) << "at 13:" << r.minute;
    }
}

// The macro's index is the scan code less 0x54, so 0x56 types macro 2. The text replaces what was
// waiting and ends with a carriage return, which is all that an empty macro types. The 200
// characters are cut, and the type-ahead ends up with 129.
TEST_F(StatusArea, MacroKeysTypeTheirTextAsTheCallersAnswer) {
    savestr(pcbdat_config.macro_keys[2], "DIR");
    output.type_ahead = "waiting";
    sysop_key(0x56);  // Shift-F3
    EXPECT_EQ(visible(output.type_ahead.str()), "DIR<0D>");
    sysop_key(0x57);  // Shift-F4, no macro
    EXPECT_EQ(visible(output.type_ahead.str()), "<0D>");
    savestr(pcbdat_config.macro_keys[9], std::string(200, 'M'));
    sysop_key(0x5D);  // Shift-F10
    EXPECT_EQ(output.type_ahead.size(), 129u);
    for (heap_str& m : pcbdat_config.macro_keys) free_str(m);
}

// The door name changes after the help view is drawn, and no test code draws again, so KESTREL on
// row 1 can come only from the wait inside get_key. The key is due at 2.5 seconds to let that
// redraw happen first. set_activity then has to update column 66 by itself.
TEST_F(StatusArea, TheKeyWaitRedrawsTheCallerViewAndANewActivityShows) {
    door.door_name = "OLD";
    status_line(1);
    door.door_name = "KESTREL";
    // Two seconds into the wait the caller view is drawn again.
    caller->type_at(hw::clock_ms() + 2500, "k");
    EXPECT_EQ(get_key(), 'k');
    EXPECT_EQ(row(1).substr(59, 7), "KESTREL");
    EXPECT_EQ(status_area.status_view, 0);
    set_activity('7');
    EXPECT_EQ(row(2).substr(65, 1), "7");
}

}  // namespace
