// The real conversions are byte moves between the 6-byte real and PCBoard's
// 4- and 8-byte BASIC reals; the fixtures are the bytes as they stand in the
// files.
#include "kit/support/reals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using six_bytes = std::array<std::uint8_t, 6>;

// Builds the real straight from its bytes, exponent first, so no arithmetic or rounding can alter
// the fixture.
real48 real_of(const six_bytes& b) {
    return real48::from_bytes(b.data());
}

// Comparing hex text instead of arrays makes a failure show the bytes themselves.
std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    const char* digits = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

struct single_case {
    const char* what;
    basic_single single;
    six_bytes real;
};

// A BASIC single and the 6-byte real it moves to: exponent first, the three
// fraction bytes on top of two zero bytes.
const single_case single_cases[] = {
    {"0", {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"1.0", {0x00, 0x00, 0x00, 0x81}, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"-1.0", {0x00, 0x00, 0x80, 0x81}, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {"0.5", {0x00, 0x00, 0x00, 0x80}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"3.7", {0xCD, 0xCC, 0x6C, 0x82}, {0x82, 0x00, 0x00, 0xCD, 0xCC, 0x6C}},
    {"-3.7", {0xCD, 0xCC, 0xEC, 0x82}, {0x82, 0x00, 0x00, 0xCD, 0xCC, 0xEC}},
    {"3e9", {0x5E, 0xD0, 0x32, 0xA0}, {0xA0, 0x00, 0x00, 0x5E, 0xD0, 0x32}},
};

// The way back is exact because the two low fraction bytes of the real are zero here;
// RealToSingleDropsTheLowFractionBytes covers the case where they are not.
TEST(RealsTest, SingleToRealMovesTheBytesAndBack) {
    for (const auto& c : single_cases) {
        real48 r = single_to_real(c.single);
        EXPECT_EQ(hex(r.bytes().data(), 6), hex(c.real.data(), 6)) << c.what;
        basic_single back = real_to_single(r);
        EXPECT_EQ(hex(back.data(), 4), hex(c.single.data(), 4)) << c.what;
    }
}

// An exponent byte of 0x81 stands for 2^0, and the top bit of the highest fraction byte is the
// sign. 3e9 is exact in 24 bits, but 3.7 is not, so it is compared as a float.
TEST(RealsTest, SingleValuesAreTheNumbersTheyHold) {
    EXPECT_EQ(single_to_real({0x00, 0x00, 0x00, 0x81}).to_double(), 1.0);
    EXPECT_EQ(single_to_real({0x00, 0x00, 0x80, 0x81}).to_double(), -1.0);
    EXPECT_EQ(single_to_real({0x5E, 0xD0, 0x32, 0xA0}).to_double(), 3e9);
    EXPECT_FLOAT_EQ(static_cast<float>(single_to_real({0xCD, 0xCC, 0xEC, 0x82}).to_double()),
                    -3.7f);
}

TEST(RealsTest, RealToSingleDropsTheLowFractionBytes) {
    // 3.7 as a 6-byte real with all 39 fraction bits: the two low bytes go.
    const six_bytes full = {0x82, 0xCD, 0xCC, 0xCC, 0xCC, 0x6C};
    basic_single s = real_to_single(real_of(full));
    // The low bytes CD CC are cut off without rounding, which leaves CC CC 6C. Rounding to nearest
    // would give CD CC 6C, the bytes used for 3.7 in single_cases.
    const basic_single expected = {0xCC, 0xCC, 0x6C, 0x82};
    EXPECT_EQ(hex(s.data(), 4), hex(expected.data(), 4));
    // Dropping bits moves toward zero, for either sign.
    EXPECT_LT(single_to_real(s).to_double(), real_of(full).to_double());
    const six_bytes negative = {0x82, 0xCD, 0xCC, 0xCC, 0xCC, 0xEC};
    s = real_to_single(real_of(negative));
    EXPECT_GT(single_to_real(s).to_double(), real_of(negative).to_double());
}

// Bytes 2 to 6 of the double become bytes 1 to 5 of the real, and the exponent moves from the end
// to the front. The round trip holds for these rows because the two lowest bytes are zero.
TEST(RealsTest, DoubleConversionsMoveTheBytes) {
    struct {
        const char* what;
        basic_double dbl;
        six_bytes real;
    } cases[] = {
        {"0", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"1048576", {0, 0, 0, 0, 0, 0, 0x00, 0x95}, {0x95, 0, 0, 0, 0, 0x00}},
        {"-1.5", {0, 0, 0, 0, 0, 0, 0xC0, 0x81}, {0x81, 0, 0, 0, 0, 0xC0}},
        {"fraction bytes",
         {0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x90},
         {0x90, 0x11, 0x22, 0x33, 0x44, 0x55}},
    };
    for (const auto& c : cases) {
        real48 r = double_to_real(c.dbl);
        EXPECT_EQ(hex(r.bytes().data(), 6), hex(c.real.data(), 6)) << c.what;
        basic_double back = real_to_double(r);
        EXPECT_EQ(hex(back.data(), 8), hex(c.dbl.data(), 8)) << c.what;
    }
    // The two lowest bytes of a double do not fit the 6-byte real.
    real48 r = double_to_real({0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44, 0x55, 0x90});
    const six_bytes expected = {0x90, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(hex(r.bytes().data(), 6), hex(expected.data(), 6));
}

// The largest single below 2^31 is 2^31 - 128 = 2147483520, so that row is the upper edge. -2^31
// would fit a 32-bit integer but still gives 0 here, unlike in double_to_long, so a result of 0
// can mean zero, a small fraction or a value out of range.
TEST(RealsTest, SingleToLongTruncatesAndGivesZeroOutOfRange) {
    struct {
        const char* what;
        basic_single single;
        std::int32_t expected;
    } cases[] = {
        {"3.7", {0xCD, 0xCC, 0x6C, 0x82}, 3},
        {"-3.7", {0xCD, 0xCC, 0xEC, 0x82}, -3},
        {"0.5", {0x00, 0x00, 0x00, 0x80}, 0},
        {"0", {0x00, 0x00, 0x00, 0x00}, 0},
        {"2147483520", {0xFF, 0xFF, 0x7F, 0x9F}, 2147483520},
        {"-2147483520", {0xFF, 0xFF, 0xFF, 0x9F}, -2147483520},
        {"3e9", {0x5E, 0xD0, 0x32, 0xA0}, 0},
        {"2^31", {0x00, 0x00, 0x00, 0xA0}, 0},
        {"-2^31 is below the lower bound", {0x00, 0x00, 0x80, 0xA0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(single_to_long(c.single), c.expected) << c.what;
}

// 1000 is 2^9 times 1.953125: the exponent is 0x81 + 9 = 0x8A and the fraction 0.953125 * 128 =
// 0x7A. 16777215 fills all 24 bits and is the last value before integers start to lose their low
// bits.
TEST(RealsTest, LongToSingleKeepsTheTopFractionBits) {
    struct {
        std::int32_t value;
        basic_single expected;
    } cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},
        {1, {0x00, 0x00, 0x00, 0x81}},
        {-1, {0x00, 0x00, 0x80, 0x81}},
        {1000, {0x00, 0x00, 0x7A, 0x8A}},
        // 2^24 + 1 needs 25 bits: the 1 is dropped, not rounded.
        {16777217, {0x00, 0x00, 0x00, 0x99}},
        {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
    };
    for (const auto& c : cases) {
        basic_single s = long_to_single(c.value);
        EXPECT_EQ(hex(s.data(), 4), hex(c.expected.data(), 4)) << c.value;
    }
}

TEST(RealsTest, DoubleToLongTruncatesTowardZero) {
    EXPECT_EQ(double_to_long({0, 0, 0, 0, 0, 0, 0xC0, 0x81}), -1);  // -1.5
    EXPECT_EQ(double_to_long({0, 0, 0, 0, 0, 0, 0x40, 0x82}), 3);   // 3.0
    EXPECT_EQ(double_to_long({0, 0, 0, 0, 0, 0, 0x60, 0x82}), 3);   // 3.5
    // The lower bound itself is accepted; only values beyond the 32-bit range are an error.
    EXPECT_EQ(double_to_long({0, 0, 0, 0, 0, 0, 0x80, 0xA0}), INT32_MIN);
}

TEST(RealsTest, DoubleToLongOutOfRangeIsRunTimeError207) {
    // 2^31: one past the largest 32-bit integer.
    EXPECT_EXIT(double_to_long({0, 0, 0, 0, 0, 0, 0x00, 0xA0}), testing::ExitedWithCode(207), "");
}

TEST(RealsTest, SingleTextHasNoDecimals) {
    // 3e9 is too large for a 32-bit integer and single_to_long gives 0 for it, so the text cannot
    // be made by way of that function.
    EXPECT_EQ(single_text({0x5E, 0xD0, 0x32, 0xA0}), "3000000000");
    // -3.7 is rounded to the nearest whole number here, whereas single_to_long cuts it to -3.
    EXPECT_EQ(single_text({0xCD, 0xCC, 0xEC, 0x82}), "-4");
    EXPECT_EQ(single_text({0x00, 0x00, 0x00, 0x00}), "0");
}

// -1536 / 1024 is -1.5 and gives -1k, where rounding down would give -2k; in the same way 1023
// bytes give 0k. The last row is 2147483647 / 1024, just under 2097152, and must not be rounded
// up.
TEST(RealsTest, KbytesTextDividesTowardZero) {
    struct {
        const char* what;
        basic_double dbl;
        const char* expected;
    } cases[] = {
        {"1048576", {0, 0, 0, 0, 0, 0, 0x00, 0x95}, "1024k"},
        {"-1048576", {0, 0, 0, 0, 0, 0, 0x80, 0x95}, "-1024k"},
        {"1023", {0, 0, 0, 0, 0, 0xC0, 0x7F, 0x8A}, "0k"},
        {"-1536", {0, 0, 0, 0, 0, 0, 0xC0, 0x8B}, "-1k"},
        {"2^31 - 1 fits in 8", {0, 0, 0x00, 0xFE, 0xFF, 0xFF, 0x7F, 0x9F}, "2097151k"},
    };
    for (const auto& c : cases) EXPECT_EQ(kbytes_text(c.dbl), c.expected) << c.what;
}

}  // namespace
