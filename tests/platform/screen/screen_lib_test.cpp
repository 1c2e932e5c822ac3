// The screen library on a memory screen: windows, wrap and scroll inside the
// window only, the control characters, clearing, the cursor, and the BIOS
// path drawing the same picture as direct video.
#include "platform/screen/screen_lib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_video.h"
#include "platform/host/clock.h"
#include "platform/hw/cpu.h"
#include "platform/hw/video_memory.h"
#include "platform/rt/system.h"
#include "platform/screen/terminal.h"
#include "tests/platform/clean_machine.h"
#include "tests/platform/screen/stderr_capture.h"

namespace {

// Text is drawn through the video calls on an 80 by 25 screen in memory and read back as row
// dumps, single cells and cursor positions. Two ways of counting meet here: windows, goto_xy and
// where_x/where_y count from 1 with the column first, while dump_row, get_cell and the BIOS cursor
// count from 0 on the whole screen with the row first. The fixture opens a memory screen and
// empties the key queue before a test, and opens the screen again after it. Tests of the local
// text sink also redirect standard error, and turn the sink off before they collect its last
// output.
class ScreenLib : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        video::screen_open_memory(25);
        bios::clear_keys();
    }
    void TearDown() override { video::screen_open_memory(25); }

    // Every cell of the screen a dot in grey, so that a stray write shows.
    static void dot_screen() { video::fill(0, 0, 24, 79, video::cell{'.', 0x07}); }
};

// What dump_row returns for a row that nothing has touched since dot_screen().
const std::string dots(80, '.');

// High half first, then the low half: 0xF0 gives "F0". The braces build a string of two
// characters.
std::string hex_attr(std::uint8_t a) {
    const char* h = "0123456789ABCDEF";
    return {h[a >> 4], h[a & 15]};
}

// The window 11,3 to 20,5 is ten columns by three rows, which are columns 10 to 19 and rows 2 to 4
// in the dumps. Ten of the twelve letters fill its first row and "KL" goes to the next.
TEST_F(ScreenLib, WrapsAtTheWindowsRightEdgeAndLeavesTheRestAlone) {
    dot_screen();
    video::set_window(11, 3, 20, 5);
    video::set_text_attribute(0x1E);
    video::write("ABCDEFGHIJKL");
    EXPECT_EQ(video::dump_row(2), "..........ABCDEFGHIJ" + std::string(60, '.'));
    EXPECT_EQ(video::dump_row(3), "..........KL........" + std::string(60, '.'));
    EXPECT_EQ(video::dump_row(1), dots);
    // After "KL" the cursor is at 3,2 in the window. Counted from 0 on the screen that is row 2 +
    // 1 = 3 and column 10 + 2 = 12, which the BIOS has to report below.
    EXPECT_EQ(video::where_x(), 3);
    EXPECT_EQ(video::where_y(), 2);
    EXPECT_EQ(video::get_cell(2, 10).attr, 0x1E);
    EXPECT_EQ(video::get_cell(2, 9).attr, 0x07);
    // The BIOS cursor is the library's, in screen terms.
    EXPECT_EQ(bios::get_cursor_position().row, 3);
    EXPECT_EQ(bios::get_cursor_position().column, 12);
}

TEST_F(ScreenLib, ScrollsOnlyTheWindowAtItsBottom) {
    dot_screen();
    video::set_window(3, 2, 7, 4);  // 5 columns, 3 rows
    video::set_text_attribute(0x4F);
    // Four lines in three rows: the third line feed scrolls. With four characters in five columns
    // none of the lines wraps.
    video::write("1111\r\n2222\r\n3333\r\n4444");
    // Row 1 of the window scrolled away; the free line has the attribute.
    EXPECT_EQ(video::dump_row(0), dots);
    // The window's fifth column still shows its dot here, because a scroll moves whole rows as
    // they are. In the row that came in at the bottom the same column is blank.
    EXPECT_EQ(video::dump_row(1), "..2222" + std::string(74, '.'));
    EXPECT_EQ(video::dump_row(2), "..3333" + std::string(74, '.'));
    EXPECT_EQ(video::dump_row(3), "..4444 " + std::string(73, '.'));
    EXPECT_EQ(video::dump_row(4), dots);
    EXPECT_EQ(video::get_cell(3, 6).attr, 0x4F);
    EXPECT_EQ(video::get_cell(3, 7).attr, 0x07);
    EXPECT_EQ(video::where_x(), 5);
    EXPECT_EQ(video::where_y(), 3);
    // Writing the window's last cell scrolls at once and leaves the cursor on a
    // blank line in the current attribute.
    video::goto_xy(1, 3);
    video::set_text_attribute(0x2A);
    // Five characters fill the last row exactly. The scroll follows without waiting for a sixth,
    // so "WXYZ!" ends up one row higher and the new line has 0x2A, not the earlier 0x4F.
    video::write("WXYZ!");
    EXPECT_EQ(video::dump_row(1), "..3333" + std::string(74, '.'));
    EXPECT_EQ(video::dump_row(2), "..WXYZ!" + std::string(73, '.'));
    EXPECT_EQ(video::dump_row(3), "..     " + std::string(73, '.'));
    EXPECT_EQ(video::get_cell(3, 2).attr, 0x2A);
    EXPECT_EQ(video::get_cell(3, 7).attr, 0x07);
    EXPECT_EQ(video::where_x(), 1);
    EXPECT_EQ(video::where_y(), 3);
}

TEST_F(ScreenLib, ControlCharacters) {
    struct control_case {
        const char* text;
        const char* row0;  // the window's first row afterwards
        const char* row1;
        // Cursor afterwards, counted from 1 inside the window. In "AB\bC" the BS steps back onto
        // the B, the C replaces it, and the cursor ends at 3,1.
        int x, y;
    };
    // Window of 10 columns at screen column 31.
    const control_case cases[] = {
        {"AB\bC", "AC", "", 3, 1},
        {"\b\bA", "A", "", 2, 1},       // BS does not leave the window
        {"ABCD\rX", "XBCD", "", 2, 1},  // CR to the window's first column
        {"AB\nC", "AB", "  C", 4, 2},   // LF keeps the column
        {"AB\r\nC", "AB", "C", 2, 2},
        {"A\aB", "AB", "", 3, 1},                  // the bell takes no cell
        {"0123456789\b", "0123456789", "", 1, 2},  // after the wrap BS stays put
    };
    for (const control_case& c : cases) {
        SCOPED_TRACE(c.text);
        // The dumps below compare whole rows, so text left by the case before would make them
        // differ.
        video::screen_open_memory(25);
        video::set_window(31, 5, 40, 10);
        video::write(c.text);
        EXPECT_EQ(video::dump_row(4), std::string(30, ' ') + c.row0);
        // dump_row drops blanks at the end of a row, so an unused row is an empty string; the 30
        // blanks left of the window appear only when text follows them.
        EXPECT_EQ(video::dump_row(5),
                  std::string(c.row1).empty() ? std::string() : std::string(30, ' ') + c.row1);
        EXPECT_EQ(video::where_x(), c.x);
        EXPECT_EQ(video::where_y(), c.y);
    }
}

TEST_F(ScreenLib, BellRingsWithoutMoving) {
    video::write("\a\a");
    EXPECT_EQ(bios::take_bell_requests(), 2);
    EXPECT_EQ(video::where_x(), 1);
    EXPECT_EQ(video::dump_row(0), "");
}

TEST_F(ScreenLib, ClearWindowBlanksTheWindowInTheAttributeAndHomes) {
    dot_screen();
    video::set_window(2, 2, 5, 3);
    // Moves the cursor away from 1,1, so that the check for homing can fail.
    video::goto_xy(3, 2);
    video::set_text_attribute(0x1F);
    video::clear_window();
    EXPECT_EQ(video::dump_row(0), dots);
    EXPECT_EQ(video::dump_row(1), ".    " + std::string(75, '.'));
    EXPECT_EQ(video::dump_row(2), ".    " + std::string(75, '.'));
    EXPECT_EQ(video::dump_row(3), dots);
    EXPECT_EQ(video::get_cell(1, 1).attr, 0x1F);
    EXPECT_EQ(video::get_cell(2, 4).attr, 0x1F);
    EXPECT_EQ(video::get_cell(2, 5).attr, 0x07);
    EXPECT_EQ(video::where_x(), 1);
    EXPECT_EQ(video::where_y(), 1);
}

TEST_F(ScreenLib, ClearToEndOfLineStopsAtTheWindowEdge) {
    dot_screen();
    video::set_window(11, 1, 20, 3);
    // Column 4 of this window is screen column 10 + 3 = 13, so the seven cells 13 to 19 are
    // cleared and the cursor stays where it is.
    video::goto_xy(4, 2);
    video::set_text_attribute(0x70);
    video::clear_to_eol();
    EXPECT_EQ(video::dump_row(1), ".............       " + std::string(60, '.'));
    EXPECT_EQ(video::get_cell(1, 13).attr, 0x70);
    EXPECT_EQ(video::get_cell(1, 12).attr, 0x07);
    EXPECT_EQ(video::get_cell(1, 20).attr, 0x07);
    EXPECT_EQ(video::where_x(), 4);
    EXPECT_EQ(video::where_y(), 2);
}

TEST_F(ScreenLib, GotoOutsideTheWindowIsIgnored) {
    video::set_window(11, 6, 20, 10);
    video::goto_xy(5, 3);
    // The window is ten columns by five rows, so 11 and 6 are the first values past its far edges,
    // and 0 is the first before the near ones.
    const struct { int x, y; } outside[] = {{0, 1}, {1, 0}, {11, 1}, {1, 6}, {-3, 2}, {300, 300}};
    for (const auto& p : outside) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        video::goto_xy(p.x, p.y);
        EXPECT_EQ(video::where_x(), 5);
        EXPECT_EQ(video::where_y(), 3);
    }
    // The far corner itself is still inside: row 5 + 4 = 9 and column 10 + 9 = 19 for the BIOS.
    video::goto_xy(10, 5);
    EXPECT_EQ(video::where_x(), 10);
    EXPECT_EQ(video::where_y(), 5);
    EXPECT_EQ(bios::get_cursor_position().row, 9);
    EXPECT_EQ(bios::get_cursor_position().column, 19);
}

TEST_F(ScreenLib, WindowsThatDoNotFitAreIgnored) {
    video::set_window(5, 5, 10, 10);
    // One rule is broken by each of these: left below 1, right past 80, bottom past 25, left
    // beyond right, top beyond bottom. The window set before must stay in force.
    for (const video::window_rect& w : {video::window_rect{0, 1, 80, 25},
                                        {1, 1, 81, 25},
                                        {1, 1, 80, 26},
                                        {10, 1, 9, 25},
                                        {1, 10, 80, 9}}) {
        video::set_window(w.left, w.top, w.right, w.bottom);
        EXPECT_EQ(video::window().left, 5);
        EXPECT_EQ(video::window().bottom, 10);
    }
    // A new window homes the cursor.
    video::set_window(21, 4, 60, 20);
    EXPECT_EQ(bios::get_cursor_position().row, 3);
    EXPECT_EQ(bios::get_cursor_position().column, 20);
}

TEST_F(ScreenLib, WritingAtACursorPlacedOutsideTheWindowStartsAtItsEdge) {
    // The cursor hidden below the screen through the BIOS, as a status line does.
    video::set_window(1, 1, 80, 23);
    // Row 25 counted from 0 is one below the last screen row. where_y() does not report 26 but the
    // window's last row, 23, and that is where the write lands.
    bios::set_cursor_position(25, 0);
    EXPECT_EQ(video::where_y(), 23);
    video::write("X");
    EXPECT_EQ(video::dump_row(22), "X");
    EXPECT_EQ(video::dump_row(24), "");
}

// Scripts run once through direct video and once through the BIOS.
struct path_case {
    const char* what;
    int left, top, right, bottom;
    const char* text;
};

// The last script fills a one-row window in the screen's corner, so it scrolls at once and the
// letters are gone. What remains to compare is the cleared row with "!" at its left end, and the
// untouched dots around it.
const path_case path_cases[] = {
    {"full screen with scroll", 1, 1, 80, 25,
     "first line\r\n"
     "a line that is longer than the eighty columns of the screen and so wraps round to "
     "the next\r\n\a\b\bback\rCR\n"
     "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n15\r\n16\r\n"
     "17\r\n18\r\n19\r\n20\r\n21\r\n22\r\n23\r\n24\r\nlast\xDB\xB3\xC4"},
    {"small window", 30, 10, 39, 13, "0123456789ABCDEFGHIJ\r\nline\nfeed\b\bxx\r\n\r\n\r\nend"},
    {"bottom right corner", 71, 25, 80, 25, "abcdefghij"},
};

// Both runs must start alike: a new screen, dots everywhere, and the cursor homed by set_window.
// The change of attribute before clear_to_eol() brings clearing and a further write into the
// comparison as well.
void run_script(const path_case& c, bool direct) {
    video::screen_open_memory(25);
    video::fill(0, 0, 24, 79, video::cell{'.', 0x07});
    video::set_direct_video(direct);
    video::set_window(c.left, c.top, c.right, c.bottom);
    video::set_text_attribute(0x1E);
    video::write(c.text);
    video::set_text_attribute(0x4F);
    video::clear_to_eol();
    video::write("!");
}

// The direct run is the yardstick, so this shows that the two paths agree, not that the picture is
// right.
TEST_F(ScreenLib, TheBiosPathDrawsTheSamePicture) {
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.what);
        run_script(c, true);
        // Results of the first run are kept in locals, because the second run opens the screen
        // anew.
        const std::string text = video::dump_text();
        const std::string attrs = video::dump_attributes();
        const bios::cursor_position cur = bios::get_cursor_position();
        // Taken between the runs, so that the count after the second one holds only the bells of
        // the BIOS path.
        const int bells = bios::take_bell_requests();
        run_script(c, false);
        EXPECT_EQ(video::dump_text(), text);
        EXPECT_EQ(video::dump_attributes(), attrs);
        EXPECT_EQ(bios::get_cursor_position().row, cur.row);
        EXPECT_EQ(bios::get_cursor_position().column, cur.column);
        EXPECT_EQ(bios::take_bell_requests(), bells);
    }
}

TEST_F(ScreenLib, FullScreenScrollsAtTheLastRow) {
    std::string text;
    // L0 to L25 are 26 lines with no line end after the last, so 25 rows scroll exactly once and
    // lose L0.
    for (int i = 0; i <= 25; ++i) text += (i ? "\r\nL" : "L") + std::to_string(i);
    video::write(text);
    EXPECT_EQ(video::dump_row(0), "L1");
    EXPECT_EQ(video::dump_row(23), "L24");
    EXPECT_EQ(video::dump_row(24), "L25");
    EXPECT_EQ(video::where_y(), 25);
}

// The transcript's writer for the tests: what it was given, and whether it
// takes more.
std::string transcript_text;
bool transcript_full = false;
int transcript_losses = 0;
bool keep_transcript(const char* bytes, std::size_t count) {
    if (transcript_full) return false;
    transcript_text.append(bytes, count);
    return true;
}

TEST_F(ScreenLib, LocalTextSinkWritesWhatLandsOnTheScreen) {
    screentest::stderr_capture capture;
    ASSERT_TRUE(capture.ok());
    transcript_text.clear();
    video::set_local_text_sink(true);
    video::set_transcript_writer(keep_transcript);
    video::set_window(1, 1, 20, 25);
    video::begin_local_report();
    video::write("Usage:\r\n  KESTREL\a x\b\r\n");
    video::end_local_report();
    video::write("0123456789ABCDEFGHIJkl\r\n");
    video::begin_local_report();
    video::write("0123456789ABCDEFGHIJkl\r\n");
    video::end_local_report();
    video::set_local_text_sink(false);
    video::set_transcript_writer(nullptr);
    video::write("not kept\r\n");
    const std::string got = capture.text();
    // A wrap at the window's edge is a line end of the transcript (and the
    // CR LF right after it one more, as on the screen), but not of standard
    // error, which has the reports alone, each line whole.
    EXPECT_EQ(got, "Usage:\n  KESTREL x\n0123456789ABCDEFGHIJkl\n");
    EXPECT_EQ(transcript_text,
              "Usage:\n  KESTREL x\n0123456789ABCDEFGHIJ\nkl\n0123456789ABCDEFGHIJ\nkl\n");
}

TEST_F(ScreenLib, TheTranscriptStopsOnceItsWriterFailsAndTheStatusRowsPauseIt) {
    transcript_text.clear();
    transcript_full = false;
    transcript_losses = 0;
    video::set_transcript_writer(keep_transcript, [] { ++transcript_losses; });
    video::write("caller's text\r\n");
    video::flush_local_text_sink();
    EXPECT_FALSE(video::pause_screen_copies(true));
    video::write("status row");
    EXPECT_TRUE(video::pause_screen_copies(false));
    video::write("more\r\n");
    video::flush_local_text_sink();
    EXPECT_EQ(transcript_text, "caller's text\nmore\n");
    // A full disk: the block is dropped, the loss told once, nothing more taken.
    transcript_full = true;
    video::write("lost\r\n");
    video::flush_local_text_sink();
    EXPECT_FALSE(video::transcript_on());
    transcript_full = false;
    video::write("after\r\n");
    video::flush_local_text_sink();
    EXPECT_EQ(transcript_losses, 1);
    EXPECT_EQ(transcript_text, "caller's text\nmore\n");
    // The screen goes on.
    EXPECT_EQ(video::dump_row(3), "after");
}

TEST_F(ScreenLib, ALongRunWrapsRowAfterRowFromTheCursor) {
    dot_screen();
    video::set_window(11, 3, 20, 6);
    video::goto_xy(4, 1);
    // dot_screen() has written to all rows, so the dirty range is emptied to show only what the
    // next write touches: rows 2 to 4, both ends included.
    video::clear_dirty();
    // 7 characters to the edge, then a row of 10, then 8 more.
    video::write("abcdefgHIJKLMNOPQRstuvwxyz");
    EXPECT_EQ(video::dump_row(2), ".............abcdefg" + std::string(60, '.'));
    EXPECT_EQ(video::dump_row(3), "..........HIJKLMNOPQ" + std::string(60, '.'));
    EXPECT_EQ(video::dump_row(4), "..........Rstuvwxyz." + std::string(60, '.'));
    // The 26 letters split into 7, 10 and 9, so the cursor stands on the tenth column, whose dot
    // is still there.
    EXPECT_EQ(video::where_x(), 10);
    EXPECT_EQ(video::where_y(), 3);
    EXPECT_EQ(video::first_dirty_row(), 2);
    EXPECT_EQ(video::last_dirty_row(), 4);
}

TEST_F(ScreenLib, LocalTextSinkShowsANulAsABlank) {
    screentest::stderr_capture capture;
    ASSERT_TRUE(capture.ok());
    video::set_local_text_sink(true);
    video::begin_local_report();
    video::write(std::string_view("a\0b\0\r\n", 6));
    video::end_local_report();
    video::set_local_text_sink(false);
    const std::string got = capture.text();
    EXPECT_EQ(got, "a b \n");
    EXPECT_EQ(video::get_cell(0, 1).ch, 0);
}

// Standard error as a socket of records, so that each write the sink makes
// reads back as one piece.
struct record_stderr {
    // The test reads from the first end, and the second takes the place of descriptor 2.
    int ends[2] = {-1, -1};
    // The former standard error. It stays -1 when the socket pair could not be made, which the
    // test checks before it goes on.
    int saved = -1;
    record_stderr() {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return;
        // Without this, writes() would hang in read() once the waiting records are used up. It
        // applies to the reading end only.
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        saved = dup(2);
        dup2(ends[1], 2);
    }
    ~record_stderr() {
        if (saved >= 0) {
            // Descriptor 2 gets its old target back before the socket ends are closed, so standard
            // error is never left on a dead socket.
            dup2(saved, 2);
            close(saved);
        }
        for (int fd : ends)
            if (fd >= 0) close(fd);
    }
    // The writes that arrived since the last look.
    std::vector<std::string> writes() const {
        std::vector<std::string> got;
        // A record longer than the buffer would lose its tail. This is far above the 4096 the test
        // allows, so an oversized block would show its real length up to here.
        char buf[65536];
        for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;) got.emplace_back(buf, n);
        return got;
    }
};

TEST_F(ScreenLib, LocalTextSinkWritesInBlocksOfWholeLinesAndBeforeTheDoorWaits) {
    record_stderr err;
    ASSERT_GE(err.saved, 0);
    host::manual_clock clock(2026, 12, 20, 20, 23, 0);
    host::set_clock(&clock);
    video::set_local_text_sink(true);
    video::begin_local_report();

    // A prompt stays gathered until the door waits at it.
    video::write("More: (Enter) or (N)onstop? ");
    EXPECT_TRUE(err.writes().empty());
    cpu::registers r;
    r.ax = 0x1000;  // the time-slice release
    cpu::intr(0x15, r);
    EXPECT_EQ(err.writes(), std::vector<std::string>{"More: (Enter) or (N)onstop? "});

    // A long display: blocks of at most 4 K, each ending after a line end,
    // the last part held back until the sink is turned off.
    std::string text = "\r\n", expected = "\n";
    for (int n = 0; n < 150; ++n) {
        const std::string line = "line " + std::to_string(n) + std::string(54, '=');
        text += line + "\r\n";
        expected += line + "\n";
    }
    video::write(text);
    std::vector<std::string> blocks = err.writes();
    ASSERT_GE(blocks.size(), 2u);
    std::string joined;
    for (const std::string& b : blocks) {
        EXPECT_LE(b.size(), 4096u);
        EXPECT_EQ(b.back(), '\n');
        joined += b;
    }
    EXPECT_LT(expected.size() - joined.size(), 4096u);
    video::end_local_report();
    video::set_local_text_sink(false);
    for (const std::string& b : err.writes()) joined += b;
    EXPECT_EQ(joined, expected);
    host::set_clock(nullptr);
}

TEST(ScreenLibDeathTest, TheProcessEndWritesOutWhatTheSinkGathered) {
    EXPECT_EXIT(
        {
            // A machine of its own: the tests before it in this process
            // may have left the screen in any state.
            pc::power_on();
            video::screen_open_memory(25);
            video::set_local_text_sink(true);
            video::begin_local_report();
            video::write("Fatal Error!  Returning to system...");
            rt::halt(99);
        },
        ::testing::ExitedWithCode(99), "Fatal Error!  Returning to system\\.\\.\\.");
}

// push_key takes the scan code, then the character. A key with character 0 takes two reads, while
// the 'k' is read once and its 0x25 does not appear.
TEST_F(ScreenLib, ExtendedKeysReadAsZeroThenTheScanCode) {
    bios::push_key(0x3B, 0);  // F1
    bios::push_key(0x25, 'k');
    bios::push_key(0x2D, 0);  // Alt-X
    ASSERT_TRUE(video::key_pressed());
    EXPECT_EQ(video::read_key(), 0);
    EXPECT_TRUE(video::key_pressed());  // the scan code is still to come
    EXPECT_EQ(video::read_key(), 0x3B);
    EXPECT_EQ(video::read_key(), 'k');
    EXPECT_EQ(video::read_key(), 0);
    EXPECT_EQ(video::read_key(), 0x2D);
    EXPECT_FALSE(video::key_pressed());
}

// Cell 0,1 is left alone and 0,2 holds a NUL; both show as blanks, giving "A  B" with the rest of
// the row cut off.
TEST_F(ScreenLib, DumpsShowTextAndAttributes) {
    video::put_cell(0, 0, video::cell{'A', 0x1E});
    video::put_cell(0, 2, video::cell{0, 0x07});
    video::put_cell(0, 3, video::cell{'B', 0xF0});
    video::put_cell(24, 79, video::cell{'Z', 0x07});
    const std::string text = video::dump_text();
    EXPECT_EQ(text.substr(0, text.find('\n')), "A  B");
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), std::string(79, ' ') + "Z");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 24);
    const std::string attrs = video::dump_attributes();
    EXPECT_EQ(attrs.substr(0, 8), "1E0707F0");
    // Attribute rows are not shortened: 80 cells of two hex digits make 160, times 25 rows, plus
    // the 24 line ends between them.
    EXPECT_EQ(attrs.size(), 25u * 160 + 24);
    EXPECT_EQ(hex_attr(video::get_cell(0, 3).attr), "F0");
}

}  // namespace
