// The fixture library against bytes written out by hand: a fault here would
// show up as the same fault in the door and in its tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/bytes.h"
#include "support/pcboard_fixtures.h"

namespace {

TEST(FixtureBytes, WordsAreLittleEndianAndStayInsideTheirBytes) {
    std::string s(6, '.');
    test::put16(s, 0, 0x1234);
    test::put32(s, 2, 0xFFFFFFFE);
    // Low byte first: 0xFFFFFFFE is stored as FE FF FF FF, so the word at offset 4 is FF FF, or
    // -1.
    EXPECT_EQ(s, std::string("\x34\x12\xFE\xFF\xFF\xFF", 6));
    EXPECT_EQ(test::le16_at(s, 0), 0x1234);
    EXPECT_EQ(test::le32_at(s, 2), 0xFFFFFFFEu);
    EXPECT_EQ(test::le32_signed_at(s, 2), -2);
    EXPECT_EQ(test::le16_signed_at(s, 4), -1);
    EXPECT_THROW(test::put(s, 5, "ab"), std::out_of_range);
    // Offset 6 equals the size and so passes the offset test; the width of 2 against 0 bytes left
    // throws.
    EXPECT_THROW(test::put16(s, 6, 0), std::out_of_range);
    EXPECT_THROW(test::le32_at(s, 3), std::out_of_range);
    EXPECT_EQ(s.size(), 6u);
}

TEST(FixtureBytes, BasicNumbersInMicrosoftBinaryFormat) {
    // The lengths are explicit because a plain C string would end at the first zero byte.
    struct {
        std::uint64_t value;
        std::string bytes;
    } cases[] = {
        {0, std::string(8, '\0')},
        {1, std::string("\0\0\0\0\0\0\0\x81", 8)},
        {3, std::string("\0\0\0\0\0\0\x40\x82", 8)},
        {100 * 1024, std::string("\0\0\0\0\0\0\x48\x91", 8)},
        {0xFFFFFFFF, std::string("\0\0\0\xFF\xFF\xFF\x7F\xA0", 8)},
    };
    // 100 * 1024 is 1.5625 * 2^16: exponent byte 16 + 129 = 0x91, fraction .5625 = 0x48 under a
    // clear sign bit.
    for (const auto& c : cases) EXPECT_EQ(test::basic_double(c.value), c.bytes) << c.value;
    // 2048 is 2^11, so only the exponent byte is set: 11 + 129 = 0x8C.
    const std::array<std::uint8_t, 4> single = test::mbf<4>(2048);
    EXPECT_EQ(single, (std::array<std::uint8_t, 4>{0, 0, 0, 0x8C}));
}

}  // namespace
