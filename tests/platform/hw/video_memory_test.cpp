// Video memory: scrolling a block up moves exactly its own cells, for the
// full width and for a window, and blanks the rows that come free.
#include "platform/hw/video_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every cell of the screen told apart: the row's letter and an attribute
// that is the column.
void mark_every_cell() {
    for (int r = 0; r < video::rows(); ++r)
        for (int c = 0; c < video::columns; ++c)
            video::put_cell(r, c, video::cell{std::uint8_t('A' + r), std::uint8_t(c)});
}

// Where a cell's contents came from, as "row,column", or "blank/AA" for a
// blank cell with attribute AA (hex).
std::string origin(int row, int column) {
    const video::cell c = video::get_cell(row, column);
    if (c.ch == video::blank_char) {
        const char* h = "0123456789ABCDEF";
        return std::string("blank/") + h[c.attr >> 4] + h[c.attr & 15];
    }
    return std::to_string(c.ch - 'A') + "," + std::to_string(c.attr);
}

TEST(VideoMemory, ScrollUpMovesTheBlockAndBlanksTheFreedRows) {
    const struct {
        const char* what;
        int top, left, bottom, right, lines;
        int row, column;    // a cell to look at afterwards
        const char* holds;  // what it holds
    } cases[] = {
        // The whole screen by one row and by three.
        {"full by 1: first row", 0, 0, 24, 79, 1, 0, 0, "1,0"},
        {"full by 1: last column", 0, 0, 24, 79, 1, 23, 79, "24,79"},
        {"full by 1: freed row", 0, 0, 24, 79, 1, 24, 40, "blank/1E"},
        {"full by 3: row 10", 0, 0, 24, 79, 3, 10, 5, "13,5"},
        {"full by 3: last kept row", 0, 0, 24, 79, 3, 21, 79, "24,79"},
        {"full by 3: first freed row", 0, 0, 24, 79, 3, 22, 0, "blank/1E"},
        // Full width, rows 5..9 only.
        {"rows 5-9: top", 5, 0, 9, 79, 2, 5, 0, "7,0"},
        {"rows 5-9: freed", 5, 0, 9, 79, 2, 8, 79, "blank/1E"},
        {"rows 5-9: row above untouched", 5, 0, 9, 79, 2, 4, 0, "4,0"},
        {"rows 5-9: row below untouched", 5, 0, 9, 79, 2, 10, 0, "10,0"},
        // A window of columns 10..19, rows 2..6, by two.
        {"window: top left", 2, 10, 6, 19, 2, 2, 10, "4,10"},
        {"window: bottom right kept", 2, 10, 6, 19, 2, 4, 19, "6,19"},
        {"window: freed", 2, 10, 6, 19, 2, 5, 10, "blank/1E"},
        {"window: left of it", 2, 10, 6, 19, 2, 2, 9, "2,9"},
        {"window: right of it", 2, 10, 6, 19, 2, 2, 20, "2,20"},
        {"window: below it", 2, 10, 6, 19, 2, 7, 15, "7,15"},
        // Lines of 0 or of the block's height or more blank the block.
        {"lines 0", 2, 10, 6, 19, 0, 2, 10, "blank/1E"},
        {"lines = height", 2, 10, 6, 19, 5, 6, 19, "blank/1E"},
        {"lines = height - 1", 2, 10, 6, 19, 4, 2, 19, "6,19"},
        // Most of the screen at full width: the rows outside the block keep
        // their place.
        {"rows 0-22 by 1: top", 0, 0, 22, 79, 1, 0, 0, "1,0"},
        {"rows 0-22 by 1: last kept row", 0, 0, 22, 79, 1, 21, 79, "22,79"},
        {"rows 0-22 by 1: freed", 0, 0, 22, 79, 1, 22, 0, "blank/1E"},
        {"rows 0-22 by 1: row below", 0, 0, 22, 79, 1, 23, 5, "23,5"},
        {"rows 0-22 by 1: last row", 0, 0, 22, 79, 1, 24, 79, "24,79"},
        {"rows 1-23 by 2: row above", 1, 0, 23, 79, 2, 0, 0, "0,0"},
        {"rows 1-23 by 2: first row", 1, 0, 23, 79, 2, 1, 3, "3,3"},
        {"rows 1-23 by 2: freed", 1, 0, 23, 79, 2, 22, 3, "blank/1E"},
        {"rows 1-23 by 2: row below", 1, 0, 23, 79, 2, 24, 7, "24,7"},
        // A block reaching past the screen is clipped to it.
        {"past the bottom", 20, 0, 99, 79, 1, 23, 3, "24,3"},
        {"past the bottom: freed", 20, 0, 99, 79, 1, 24, 3, "blank/1E"},
        {"past the right edge", 0, 70, 24, 200, 1, 0, 79, "1,79"},
        {"past the right edge: left of it", 0, 70, 24, 200, 1, 0, 69, "0,69"},
    };
    for (const auto& c : cases) {
        video::set_rows(25);
        mark_every_cell();
        video::clear_dirty();
        video::scroll_up(c.top, c.left, c.bottom, c.right, c.lines, 0x1E);
        EXPECT_EQ(origin(c.row, c.column), c.holds) << c.what;
        EXPECT_TRUE(video::dirty()) << c.what;
    }
    video::set_rows(25);
}

TEST(VideoMemory, ManyScrollsInARowKeepEveryRowInOrder) {
    // The caller's window (all rows but the last two) and the whole screen
    // in turn, a line written at the bottom each time, as a long display
    // does; checked against the rows as a list that moves them one by one.
    video::set_rows(25);
    mark_every_cell();
    std::vector<std::string> expected;
    for (int r = 0; r < 25; ++r) expected.push_back(origin(r, 0) + " " + origin(r, 79));
    for (int line = 0; line < 60; ++line) {
        const int bottom = line % 7 == 6 ? 24 : 22;
        video::scroll_up(0, 0, bottom, 79, 1, 0x1E);
        const std::uint8_t mark = std::uint8_t('a' + line % 26);
        video::put_cell(bottom, 0, video::cell{mark, 0});
        for (int r = 0; r < bottom; ++r) expected[std::size_t(r)] = expected[std::size_t(r) + 1];
        expected[std::size_t(bottom)] = std::to_string(mark - 'A') + ",0 blank/1E";
        for (int r = 0; r < 25; ++r) {
            ASSERT_EQ(origin(r, 0) + " " + origin(r, 79), expected[std::size_t(r)])
                << "row " << r << " after line " << line;
        }
    }
    // A new row count starts the memory afresh.
    video::set_rows(25);
    EXPECT_EQ(video::dump_text(), std::string(24, '\n'));
}

TEST(VideoMemory, ARunOfCellsKeepsToTheScreenAndMarksItsRow) {
    const struct {
        const char* what;
        int row, column;
        const char* text;
        int stored_at;       // the first column written
        const char* stored;  // what the row holds from there ("": untouched)
    } cases[] = {
        {"inside the row", 3, 10, "abc", 10, "abc"},
        {"up to the last column", 3, 77, "xyz", 77, "xyz"},
        {"past the last column", 3, 78, "xyz", 78, "xy"},
        {"from left of the screen", 3, -2, "wxyz", 0, "yz"},
        {"wholly left of the screen", 3, -5, "abc", 0, ""},
        {"wholly right of the screen", 3, 80, "abc", 0, ""},
        {"below the screen", 25, 0, "abc", 0, ""},
        {"above the screen", -1, 0, "abc", 0, ""},
        {"nothing", 3, 0, "", 0, ""},
    };
    for (const auto& c : cases) {
        video::set_rows(25);
        for (int col = 0; col < video::columns; ++col) video::put_cell(3, col, {'.', 0x07});
        video::clear_dirty();
        const std::string text(c.text);
        video::put_cells(c.row, c.column, text.data(), text.size(), 0x4E);
        std::string expected(80, '.');
        const std::string stored(c.stored);
        expected.replace(std::size_t(c.stored_at), stored.size(), stored);
        EXPECT_EQ(video::dump_row(3), expected) << c.what;
        EXPECT_EQ(video::dirty(), !stored.empty()) << c.what;
        if (stored.empty()) continue;
        EXPECT_EQ(video::first_dirty_row(), 3) << c.what;
        EXPECT_EQ(video::last_dirty_row(), 3) << c.what;
        const int last = c.stored_at + int(stored.size()) - 1;
        EXPECT_EQ(video::get_cell(3, c.stored_at).attr, 0x4E) << c.what;
        EXPECT_EQ(video::get_cell(3, last).attr, 0x4E) << c.what;
        if (c.stored_at > 0) {
            EXPECT_EQ(video::get_cell(3, c.stored_at - 1).attr, 0x07) << c.what;
        }
        if (last < 79) {
            EXPECT_EQ(video::get_cell(3, last + 1).attr, 0x07) << c.what;
        }
        EXPECT_EQ(video::dump_row(2), "") << c.what;
        EXPECT_EQ(video::dump_row(4), "") << c.what;
    }
    video::set_rows(25);
}

}  // namespace
