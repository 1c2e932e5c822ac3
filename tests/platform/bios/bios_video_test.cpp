// INT 10h over the memory screen: the cursor, teletype output, character
// writes, the video mode, and the row count that the character generator
// information and the BIOS data area report.
#include "platform/bios/bios_video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/hw/video_memory.h"
#include "platform/screen/screen_lib.h"
#include "platform/screen/terminal.h"
#include "tests/platform/clean_machine.h"

namespace {

class BiosVideo : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        video::screen_open_memory(25);
    }
};

cpu::registers regs(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                    std::uint16_t dx = 0) {
    cpu::registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return r;
}

TEST_F(BiosVideo, CursorSetAndGetThroughTheRegisters) {
    cpu::registers set = regs(0x0200, 0x0000, 0, 0x1633);  // row 22, column 51
    bios::video_service(set);
    cpu::registers get = regs(0x0300);
    bios::video_service(get);
    EXPECT_EQ(get.dx, 0x1633);
    EXPECT_EQ(bios::get_cursor_position().row, 22);
    EXPECT_EQ(bios::get_cursor_position().column, 51);
    EXPECT_EQ(bios::bios_data_byte(0x50), 51);
    EXPECT_EQ(bios::bios_data_byte(0x51), 22);
    // Page 1 does not exist on this adapter: the call changes nothing.
    cpu::registers other_page = regs(0x0200, 0x0100, 0, 0x0000);
    bios::video_service(other_page);
    EXPECT_EQ(bios::get_cursor_position().row, 22);
    // A cursor below the screen (hidden) is kept as placed.
    bios::set_cursor_position(25, 0);
    EXPECT_EQ(bios::get_cursor_position().row, 25);
}

TEST_F(BiosVideo, TeletypeKeepsTheCellsAttributeWrapsAndScrollsTheScreen) {
    video::fill(0, 0, 24, 79, video::cell{' ', 0x1E});
    bios::set_cursor_position(0, 78);
    for (char c : std::string("ABC")) bios::teletype_output(std::uint8_t(c));
    EXPECT_EQ(video::dump_row(0), std::string(78, ' ') + "AB");
    EXPECT_EQ(video::dump_row(1), "C");
    EXPECT_EQ(video::get_cell(0, 78).attr, 0x1E);
    bios::teletype_output(8);
    bios::teletype_output('D');
    EXPECT_EQ(video::dump_row(1), "D");
    bios::teletype_output(13);
    EXPECT_EQ(bios::get_cursor_position().column, 0);
    // LF on the last row scrolls the whole screen.
    bios::set_cursor_position(24, 5);
    bios::teletype_output('Z');
    bios::teletype_output(10);
    EXPECT_EQ(video::dump_row(23), "     Z");
    EXPECT_EQ(video::dump_row(24), "");
    EXPECT_EQ(video::dump_row(0), "D");
    EXPECT_EQ(bios::get_cursor_position().row, 24);
    EXPECT_EQ(bios::get_cursor_position().column, 6);
    bios::teletype_output(7);
    EXPECT_EQ(bios::take_bell_requests(), 1);
    EXPECT_EQ(bios::take_bell_requests(), 0);
}

TEST_F(BiosVideo, TeletypeAtAHiddenCursorStaysOnTheScreen) {
    bios::set_cursor_position(200, 200);
    bios::teletype_output('X');
    // Written in the last cell, after which the screen scrolled.
    EXPECT_EQ(video::get_cell(23, 79).ch, 'X');
    EXPECT_EQ(bios::get_cursor_position().row, 24);
    EXPECT_EQ(bios::get_cursor_position().column, 0);
}

TEST_F(BiosVideo, WriteCharAttrRepeatsOnToTheNextRowAndStopsAtTheEnd) {
    bios::set_cursor_position(0, 77);
    cpu::registers r = regs(0x0941, 0x0070, 5);  // 'A' in 70h, five times
    bios::video_service(r);
    EXPECT_EQ(video::dump_row(0), std::string(77, ' ') + "AAA");
    EXPECT_EQ(video::dump_row(1), "AA");
    EXPECT_EQ(video::get_cell(1, 1).attr, 0x70);
    EXPECT_EQ(bios::get_cursor_position().column, 77);
    bios::set_cursor_position(24, 78);
    bios::write_char_attr('B', 0x07, 1000);
    EXPECT_EQ(video::dump_row(24), std::string(78, ' ') + "BB");
}

TEST_F(BiosVideo, ScrollWindowUp) {
    for (int r = 0; r < 25; ++r) video::put_cell(r, 1, video::cell{std::uint8_t('a' + r), 0x07});
    // Rows 2..5, columns 1..1, two lines up, 4Fh in the rows that come free.
    cpu::registers r = regs(0x0602, 0x4F00, 0x0201, 0x0501);
    bios::video_service(r);
    std::string column;
    for (int row = 0; row < 7; ++row) column += char(video::get_cell(row, 1).ch);
    EXPECT_EQ(column, "abef  g");
    EXPECT_EQ(video::get_cell(5, 1).attr, 0x4F);
    EXPECT_EQ(video::get_cell(5, 0).attr, 0x07);
}

TEST_F(BiosVideo, VideoModeAndColumns) {
    cpu::registers r = regs(0x0F00, 0x1234);
    bios::video_service(r);
    EXPECT_EQ(r.ax, 0x5003);
    EXPECT_EQ(r.bx, 0x0034);
    video::set_video_mode(7);
    EXPECT_EQ(bios::get_video_mode().mode, 7);
    EXPECT_EQ(bios::bios_data_byte(0x49), 7);
    video::set_video_mode(0x13);  // not a text mode this adapter has
    EXPECT_EQ(bios::get_video_mode().mode, 3);
}

TEST_F(BiosVideo, EgaInformationSaysAnActiveVga) {
    EXPECT_EQ(bios::bios_data_byte(bios::bda_ega_information) & 0x08, 0);
    video::set_video_mode(7);
    EXPECT_EQ(bios::bios_data_byte(bios::bda_ega_information) & 0x08, 0);
}

TEST_F(BiosVideo, CharacterGeneratorInformationGivesTheLastRow) {
    const struct {
        int rows;
        std::uint8_t last_row;
        std::uint16_t height;
    } cases[] = {{25, 24, 16}, {43, 42, 14}, {50, 49, 8}, {60, 59, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        video::screen_open_memory(c.rows);
        // DL is loaded with the old window bottom + 1; the answer ignores it.
        cpu::registers r = regs(0x1130, 0x0000, 0, 0x0018);
        bios::video_service(r);
        EXPECT_EQ(r.dx & 0xFF, c.last_row);
        EXPECT_EQ(r.cx, c.height);
        EXPECT_EQ(bios::bios_data_byte(0x84), c.last_row);
    }
}

class BiosVideoStartup : public platformtest::clean_machine {
  protected:
    platformtest::host_setting console{"KESTREL_CONSOLE", "none"};
    platformtest::host_setting rows{"KESTREL_ROWS", "43"};
};

TEST_F(BiosVideoStartup, RowsComeFromKestrelRows) {
    video::screen_startup();
    EXPECT_FALSE(video::terminal_active());
    EXPECT_EQ(video::rows(), 43);
    EXPECT_EQ(bios::character_generator_last_row(), 42);
    // The window is the whole of the taller screen.
    EXPECT_EQ(video::window().bottom, 43);
    video::screen_open_memory(25);
}

}  // namespace
