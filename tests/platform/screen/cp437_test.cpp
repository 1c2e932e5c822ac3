// Code page 437 as drawn on the terminal.
#include "platform/screen/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, SpotChecks) {
    const struct {
        int byte;
        char32_t unicode;
    } cases[] = {{0xB3, U'│'}, {0xC4, U'─'}, {0xDB, U'█'}, {0x01, U'☺'}, {0x02, U'☻'},
                 {0x03, U'♥'}, {0x1B, U'←'}, {0x7F, U'⌂'}, {0xE1, U'ß'}, {0x80, U'Ç'},
                 {0xC9, U'╔'}, {0xBC, U'╝'}, {0xB0, U'░'}, {0xFE, U'■'}, {0xFF, 0x00A0},
                 {'A', U'A'},  {0x00, U' '}};
    for (const auto& c : cases)
        EXPECT_EQ(video::cp437_unicode[std::size_t(c.byte)], c.unicode) << std::hex << c.byte;
}

TEST(Cp437, EveryGlyphAboveAsciiLeadsBackToItsByte) {
    // Catches a character entered twice (or shifted by one) in the table.
    for (int b = 0x7F; b < 0x100; ++b)
        EXPECT_EQ(video::cp437_from_unicode(video::cp437_unicode[std::size_t(b)]), b)
            << std::hex << b;
    EXPECT_EQ(video::cp437_from_unicode(U'β'), 0xE1);
    EXPECT_EQ(video::cp437_from_unicode(U'€'), -1);
    EXPECT_EQ(video::cp437_from_unicode(U'\n'), -1);
}

}  // namespace
