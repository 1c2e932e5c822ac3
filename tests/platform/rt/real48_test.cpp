// The 6-byte real: layouts worked out by hand from the format (exponent byte,
// 39-bit fraction, sign in bit 7 of byte 5), arithmetic rounded once to the
// 40-bit mantissa, and the run-time's text conversions.
#include "platform/rt/real48.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

using bytes6 = std::array<std::uint8_t, 6>;

// Keeps the bytes exactly as given, including forms that arithmetic does not produce, such as a
// zero with its sign bit set.
real48 make(bytes6 b) {
    return real48::from_bytes(b.data());
}

// The tests compare reals through this text rather than with ==, because == treats all zeros as
// equal while the text shows every bit. It also makes a failure readable byte by byte.
std::string hex(const bytes6& b) {
    std::string s;
    // Two digits, a blank and the terminator.
    char buf[4];
    for (auto v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    // Drops the blank after the last byte; the array has six elements, so the string is not empty
    // here.
    s.pop_back();
    return s;
}

std::string hex(const real48& r) {
    return hex(r.bytes());
}

constexpr bytes6 zero{0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The exponent byte is biased by 129 and the leading 1 of the mantissa is implied: 0x81 is 129, so
// the value is 2^0 * 1.0. Byte 0 holds the exponent, and the fraction runs from its lowest byte in
// byte 1 to its highest in byte 5.
constexpr bytes6 one{0x81, 0x00, 0x00, 0x00, 0x00, 0x00};
// The same magnitude as one; just the sign, bit 7 of the last byte, differs.
constexpr bytes6 minus_one{0x81, 0x00, 0x00, 0x00, 0x00, 0x80};
constexpr bytes6 two{0x82, 0x00, 0x00, 0x00, 0x00, 0x00};
// The top fraction bit, 0x40, is worth one half: 2 * 1.5.
constexpr bytes6 three{0x82, 0x00, 0x00, 0x00, 0x00, 0x40};
constexpr bytes6 half{0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr bytes6 three_and_quarter{0x82, 0x00, 0x00, 0x00, 0x00, 0x50};  // 2 * 1.101b
// 0x84 gives 2^3, and 0x20 out of 0x80 gives a fraction of 0.25: 8 * 1.25 = 10.
constexpr bytes6 ten{0x84, 0x00, 0x00, 0x00, 0x00, 0x20};
constexpr bytes6 one_tenth{0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C};  // 2^-4 * 1.6, rounded up
constexpr bytes6 largest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};    // 2^127 - 2^87
// There are no smaller denormal values, because exponent byte 0 means zero whatever the fraction
// holds.
constexpr bytes6 smallest{0x01, 0x00, 0x00, 0x00, 0x00, 0x00};   // 2^-128

// Text, double and, where it applies, long integer must all lead to the same six bytes, so the
// three conversions are checked against each other as well as against the layout.
TEST(Real48Layout, KnownValuesHaveTheirBytes) {
    struct value_case {
        const char* text;
        double value;
        bytes6 bytes;
    };
    const value_case cases[] = {
        {"1", 1.0, one},
        {"-1", -1.0, minus_one},
        {"0.5", 0.5, half},
        {"3.25", 3.25, three_and_quarter},
        {"10", 10.0, ten},
        // 10^10 = 0x2540BE400: 2^33 times 1.0540BE400h, the 33 fraction bits
        // moved up by 6 into the 39.
        {"1e10", 1e10, {0xA2, 0x00, 0x00, 0xF9, 0x02, 0x15}},
        {"0.1", 0.1, one_tenth},
        {"-0.0025", -0.0025, {0x78, 0x71, 0x3D, 0x0A, 0xD7, 0xA3}},
        {"2147483647", 2147483647.0, {0x9F, 0x00, 0xFE, 0xFF, 0xFF, 0x7F}},
        {"-2147483648", -2147483648.0, {0xA0, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {"0", 0.0, zero},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        real48 parsed;
        // A result of 0 means the whole text was taken; any other value is the position of the
        // fault.
        ASSERT_EQ(real_from_text(c.text, parsed), 0);
        EXPECT_EQ(hex(parsed), hex(c.bytes));
        EXPECT_EQ(hex(real48::from_double(c.value)), hex(c.bytes));
        // Only whole numbers in the 32-bit range go through from_long. The limit admits
        // -2147483648, which fits, and leaves out 1e10. It would also admit +2147483648, which the
        // cast cannot hold, so no such row may be added.
        if (c.value == std::trunc(c.value) && std::fabs(c.value) <= 2147483648.0) {
            EXPECT_EQ(hex(real48::from_long(static_cast<std::int32_t>(c.value))), hex(c.bytes));
        }
    }
}

// The 40-bit mantissa and the exponent range both fit in a double, so the comparisons can ask for
// exact equality.
TEST(Real48Layout, ToDoubleIsExact) {
    EXPECT_EQ(make(three_and_quarter).to_double(), 3.25);
    EXPECT_EQ(make(minus_one).to_double(), -1.0);
    EXPECT_EQ(make(largest).to_double(), std::ldexp(1.0, 127) - std::ldexp(1.0, 87));
    EXPECT_EQ(make(smallest).to_double(), std::ldexp(1.0, -128));
    // 0.1 rounded to 40 bits: 0x4CCCCCCCCD / 2^39 + 1, times 2^-4.
    EXPECT_EQ(make(one_tenth).to_double(), (1.0 + 0x4CCCCCCCCDp0 / 0x1p39) / 16.0);
}

TEST(Real48Layout, BytesAreKeptAsGiven) {
    // A zero exponent with fraction bits set is still zero, and stays as read.
    const bytes6 odd_zero{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    // Besides the fraction bits, the last byte 0x9A also has the sign bit set. Copying out returns
    // all of it, while every operation below treats the value as plain zero and gives a result
    // without the stray bits.
    const real48 r = make(odd_zero);
    std::uint8_t out[6] = {};
    r.to_bytes(out);
    EXPECT_EQ(hex(bytes6{out[0], out[1], out[2], out[3], out[4], out[5]}), hex(odd_zero));
    EXPECT_TRUE(r.is_zero());
    EXPECT_FALSE(r.is_negative());
    // Equal although the bytes differ: one zero has stray bits and the other has none.
    EXPECT_EQ(r, make(zero));
    EXPECT_EQ(r.to_double(), 0.0);
    EXPECT_EQ(hex(r + make(three)), hex(three));
    EXPECT_EQ(hex(make(three) - r), hex(three));
    EXPECT_EQ(hex(r * make(three)), hex(zero));
    // Negation gives the all-zero form instead of flipping the sign bit of a zero.
    EXPECT_EQ(hex(-r), hex(zero));
    EXPECT_EQ(hex(r.abs()), hex(zero));
}

TEST(Real48Layout, FromDoubleRoundsToNearestEven) {
    // 1 + 2^-40 is halfway between 1 and the next real: even wins; a hair
    // above goes up.
    EXPECT_EQ(hex(real48::from_double(1.0 + 0x1p-40)), hex(one));
    // 2^-52 is the last bit of a double at this size, so this is the nearest double above the tie.
    EXPECT_EQ(hex(real48::from_double(1.0 + 0x1p-40 + 0x1p-52)),
              hex(bytes6{0x81, 0x01, 0x00, 0x00, 0x00, 0x00}));
    // This is 1.5 ulps above 1, halfway between fractions 1 and 2; the even one, 2, wins.
    EXPECT_EQ(hex(real48::from_double(1.0 + 0x3p-40)),
              hex(bytes6{0x81, 0x02, 0x00, 0x00, 0x00, 0x00}));
    // Below the smallest real gives 0; the largest rounds to itself.
    EXPECT_EQ(hex(real48::from_double(1e-40)), hex(zero));
    // A negative value that underflows loses its sign too: the result is the all-zero form, not a
    // negative zero.
    EXPECT_EQ(hex(real48::from_double(-1e-300)), hex(zero));
    EXPECT_EQ(hex(real48::from_double(0x1p127 - 0x1p87)), hex(largest));
}

// Each expected result is the exact one rounded a single time, with ties going to the even
// mantissa. Rows come in groups around a tie, on it, just under and just over, because an
// implementation that drops low bits early goes wrong exactly there.
TEST(Real48Arithmetic, RoundsOnceToNearestEven) {
    struct op_case {
        const char* what;
        char op;
        bytes6 a, b, expected;
    };
    const bytes6 pow_m40{0x59, 0x00, 0x00, 0x00, 0x00, 0x00};  // 2^-40: half an ulp of 1
    // Below 1 the reals lie 2^-40 apart, half the distance above it, so 2^-41 is the tie when
    // subtracting from 1.
    const bytes6 pow_m41{0x58, 0x00, 0x00, 0x00, 0x00, 0x00};
    const bytes6 one_ulp_up{0x81, 0x01, 0x00, 0x00, 0x00, 0x00};   // 1 + 2^-39
    const bytes6 two_ulps_up{0x81, 0x02, 0x00, 0x00, 0x00, 0x00};  // 1 + 2^-38
    const bytes6 below_one{0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};    // 1 - 2^-40
    const bytes6 one_p20{0x81, 0x00, 0x00, 0x08, 0x00, 0x00};      // 1 + 2^-20
    // In the sticky row, with u = 2^-39, the exact square is 2.25 + 9u + 9u^2. Results from 2 up
    // to 4 have an ulp of 2u, so 9u is 4.5 ulps, a tie that would go to the even 4. The tiny 9u^2
    // puts it above the tie, and 5 is expected.
    const op_case cases[] = {
        {"1 + half ulp: tie, even stays", '+', one, pow_m40, one},
        {"1 + 1.5 ulp: tie, even goes up",
         '+',
         one,
         {0x5A, 0x00, 0x00, 0x00, 0x00, 0x40},
         two_ulps_up},
        {"1 + just over half ulp", '+', one, {0x59, 0x01, 0x00, 0x00, 0x00, 0x00}, one_ulp_up},
        {"1 + just under half ulp", '+', one, {0x58, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, one},
        {"1 - 2^-41: tie below 1, even is 1", '-', one, pow_m41, one},
        {"1 - a hair over 2^-41", '-', one, {0x58, 0x01, 0x00, 0x00, 0x00, 0x00}, below_one},
        {"-1 + hair over 2^-41",
         '+',
         minus_one,
         {0x58, 0x01, 0x00, 0x00, 0x00, 0x00},
         {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"far smaller operand", '+', one_ulp_up, {0x10, 0x00, 0x00, 0x00, 0x00, 0x80}, one_ulp_up},
        {"1 - 1 is +0", '-', one, one, zero},
        {"-1 + 1 is +0", '+', minus_one, one, zero},
        {"3.25 - 10", '-', three_and_quarter, ten, {0x83, 0x00, 0x00, 0x00, 0x00, 0xD8}},
        {"the top plus just under its half ulp",
         '+',
         largest,
         {0xD6, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         largest},
        // (1 + 2^-20)^2 = 1 + 2^-19 + 2^-40: a tie, the even neighbour is below.
        {"square tie", '*', one_p20, one_p20, {0x81, 0x00, 0x00, 0x10, 0x00, 0x00}},
        // 3 * (1 + 2^-39) = 2 * (1.5 + 1.5 ulp): tie, even is above.
        {"tie up", '*', three, one_ulp_up, {0x82, 0x02, 0x00, 0x00, 0x00, 0x40}},
        {"3 * (1 + 3 ulp): 4.5 ulp, even below",
         '*',
         three,
         {0x81, 0x03, 0x00, 0x00, 0x00, 0x00},
         {0x82, 0x04, 0x00, 0x00, 0x00, 0x40}},
        {"just over a tie",
         '*',
         one_p20,
         {0x81, 0x01, 0x00, 0x08, 0x00, 0x00},
         {0x81, 0x02, 0x00, 0x10, 0x00, 0x00}},
        {"just under a tie",
         '*',
         one_p20,
         {0x81, 0xFF, 0xFF, 0x07, 0x00, 0x00},
         {0x81, 0xFF, 0xFF, 0x0F, 0x00, 0x00}},
        // (1.5 + 3 * 2^-39)^2: the rounding bit is set and only the lowest
        // product bits (9) say the value is above the tie.
        {"sticky from the lowest product bits",
         '*',
         {0x81, 0x03, 0x00, 0x00, 0x00, 0x40},
         {0x81, 0x03, 0x00, 0x00, 0x00, 0x40},
         {0x82, 0x05, 0x00, 0x00, 0x00, 0x10}},
        {"signs multiply", '*', minus_one, three_and_quarter, {0x82, 0x00, 0x00, 0x00, 0x00, 0xD0}},
        {"0 * x", '*', zero, largest, zero},
        {"1 / 3", '/', one, three, {0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A}},
        {"2 / 3", '/', two, three, {0x80, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A}},
        {"10 / 3", '/', ten, three, {0x82, 0x55, 0x55, 0x55, 0x55, 0x55}},
        {"1 / 10", '/', one, ten, one_tenth},
        {"1 / 7",
         '/',
         one,
         {0x83, 0x00, 0x00, 0x00, 0x00, 0x60},
         {0x7E, 0x49, 0x92, 0x24, 0x49, 0x12}},
        {"-3.25 / 0.5",
         '/',
         {0x82, 0x00, 0x00, 0x00, 0x00, 0xD0},
         half,
         {0x83, 0x00, 0x00, 0x00, 0x00, 0xD0}},
        // Quotients 2^-81 below and above a tie: a 64-bit intermediate would
        // land on the tie and round the wrong way.
        {"quotient just under a tie",
         '/',
         {0x84, 0x57, 0xD7, 0x3A, 0x1F, 0x43},
         {0x82, 0x37, 0x0D, 0x9E, 0x26, 0x65},
         {0x82, 0x43, 0x9C, 0xEA, 0xFB, 0x59}},
        {"quotient just over a tie",
         '/',
         {0x84, 0x92, 0x03, 0x28, 0x4E, 0x12},
         {0x82, 0x5B, 0x67, 0x03, 0x6F, 0x6B},
         {0x82, 0x97, 0xC7, 0xF8, 0x15, 0x1F}},
        {"underflow to 0", '*', smallest, half, zero},
        {"underflow in division", '/', smallest, ten, zero},
        {"smallest stays", '*', smallest, one, smallest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const real48 a = make(c.a), b = make(c.b);
        real48 r;
        // Any operator other than the three named here divides, so a new operator needs its own
        // case.
        switch (c.op) {
            case '+':
                r = a + b;
                break;
            case '-':
                r = a - b;
                break;
            case '*':
                r = a * b;
                break;
            default:
                r = a / b;
                break;
        }
        // Comparing bytes also checks the sign of a zero result, which == would let pass.
        EXPECT_EQ(hex(r), hex(c.expected));
    }
}

// (1 + 3) * 10 - 0.5 = 39.5, and half of that is 19.75. Every step is exact, so rounding plays no
// part.
TEST(Real48Arithmetic, CompoundAssignmentsMatch) {
    real48 r = make(one);
    r += make(three);
    r *= make(ten);
    r -= make(half);
    r /= make(two);
    EXPECT_EQ(r.to_double(), 19.75);
}

// A run-time error ends the process with its number as the exit code, so each failing operation
// runs in a death test's child process and the code is checked from outside.
TEST(Real48ArithmeticDeathTest, OverflowIsError205) {
    const real48 big = make(largest);
    // The largest real has exponent 2^126 and an ulp of 2^87, so this is exactly half an ulp. The
    // addition table holds the neighbouring case: a value just below it, with exponent byte 0xD6,
    // leaves the largest real unchanged.
    const real48 half_ulp = make(bytes6{0xD7, 0x00, 0x00, 0x00, 0x00, 0x00});  // 2^86
    EXPECT_EXIT(
        {
            real48 r = big + big;
            (void)r;
        },
        testing::ExitedWithCode(205), "");
    // A tie with the odd all-ones mantissa rounds up past the top.
    EXPECT_EXIT(
        {
            real48 r = big + half_ulp;
            (void)r;
        },
        testing::ExitedWithCode(205), "");
    // Doubling needs exponent byte 0x100, one more than a byte can hold.
    EXPECT_EXIT(
        {
            real48 r = big * make(two);
            (void)r;
        },
        testing::ExitedWithCode(205), "");
    // Dividing by a half doubles the value, so division has to notice the overflow as well.
    EXPECT_EXIT(
        {
            real48 r = big / make(half);
            (void)r;
        },
        testing::ExitedWithCode(205), "");
    // The largest real is about 1.7e38.
    EXPECT_EXIT(
        {
            real48 r = real48::from_double(1e39);
            (void)r;
        },
        testing::ExitedWithCode(205), "");
    // 2^127 would need exponent byte 127 + 129 = 256. The negative sign does not matter, as the
    // limit applies to the magnitude.
    EXPECT_EXIT(
        {
            real48 r = real48::from_double(-0x1p127);
            (void)r;
        },
        testing::ExitedWithCode(205), "");
}

TEST(Real48ArithmeticDeathTest, DivisionByZeroIsError200) {
    EXPECT_EXIT(
        {
            real48 r = make(one) / make(zero);
            (void)r;
        },
        testing::ExitedWithCode(200), "");
    // Zero divided by zero is the same error, not 0. The divisor has fraction bits and a sign but
    // exponent byte 0, and that byte alone makes it a zero.
    EXPECT_EXIT(
        {
            real48 r = make(zero) / make(bytes6{0x00, 0xFF, 0, 0, 0, 0x80});
            (void)r;
        },
        testing::ExitedWithCode(200), "");
}

TEST(Real48Compare, OrdersExactly) {
    struct cmp_case {
        bytes6 a, b;
        int expected;  // -1 a < b, 0 equal, 1 a > b
    };
    // The rows cover the places where a plain comparison of bytes would fail: zeros with different
    // bits, an exponent that outweighs a larger fraction, and negative numbers, where the larger
    // magnitude is the smaller value. So -1 against -(1 + 2^-39) expects 1.
    const cmp_case cases[] = {
        {zero, {0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0},  // -0
        {zero, {0x00, 0x55, 0x00, 0x00, 0x00, 0x00}, 0},  // zero with fraction bits
        {one, one, 0},
        {one, {0x81, 0x01, 0x00, 0x00, 0x00, 0x00}, -1},  // one ulp apart
        {minus_one, {0x81, 0x01, 0x00, 0x00, 0x00, 0x80}, 1},
        {minus_one, zero, -1},
        {zero, smallest, -1},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x80}, zero, -1},
        {half, one, -1},
        {{0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, one, -1},  // higher fraction, lower exponent
        {minus_one, {0x80, 0x00, 0x00, 0x00, 0x00, 0x80}, -1},
        {largest, ten, 1},
        {minus_one, one, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.a) + " vs " + hex(c.b));
        const real48 a = make(c.a), b = make(c.b);
        // All six operators are checked against the one expected sign, so none can disagree with
        // the others.
        EXPECT_EQ(a == b, c.expected == 0);
        EXPECT_EQ(a != b, c.expected != 0);
        EXPECT_EQ(a < b, c.expected < 0);
        EXPECT_EQ(a > b, c.expected > 0);
        EXPECT_EQ(a <= b, c.expected <= 0);
        EXPECT_EQ(a >= b, c.expected >= 0);
        // The same pair with its operands swapped must give the mirrored answer.
        EXPECT_EQ(b<a, c.expected> 0);
    }
}

// Truncation and int_part go towards zero, so -3.25 gives -3 and -0.25. Rounding takes halves away
// from zero, unlike the half-to-even of the arithmetic: 2.5 becomes 3 and -2.5 becomes -3.
TEST(Real48Integer, TruncRoundAndParts) {
    struct int_case {
        const char* text;
        // Where a value lies outside the range for an operation, the 0 in its column is a filler
        // that the guards in the loop keep from being compared.
        std::int32_t truncated, rounded;
        const char* int_part;
        const char* frac_part;
    };
    const int_case cases[] = {
        {"3.25", 3, 3, "3", "0.25"},
        {"-3.25", -3, -3, "-3", "-0.25"},
        {"2.5", 2, 3, "2", "0.5"},
        {"-2.5", -2, -3, "-2", "-0.5"},
        {"0.5", 0, 1, "0", "0.5"},
        {"-0.5", 0, -1, "0", "-0.5"},
        {"0.4999", 0, 0, "0", "0.4999"},
        {"0", 0, 0, "0", "0"},
        {"10000000002.5e-1", 1000000000, 1000000000, "1000000000", "0.25"},
        {"2147483647.25", 2147483647, 2147483647, "2147483647", "0.25"},
        {"2147483647.9", 2147483647, 0, "2147483647", "0.900390625"},  // 9 fraction bits left
        {"-2147483648.5", -2147483648, 0, "-2147483648", "-0.5"},
        {"1099511627776", 0, 0, "1099511627776", "0"},  // 2^40: no fraction bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        real48 r, ip, fp;
        ASSERT_EQ(real_from_text(c.text, r), 0);
        ASSERT_EQ(real_from_text(c.int_part, ip), 0);
        ASSERT_EQ(real_from_text(c.frac_part, fp), 0);
        // From 2147483647.5 on, a positive value rounds past the long range and would end the test
        // process with error 207.
        if (std::fabs(r.to_double()) < 2147483647.5) {
            EXPECT_EQ(r.round(), c.rounded);
        }
        // The wider limit lets -2147483648.5 through, which truncates to the lowest long. A
        // positive row from 2147483648 up to this limit would pass the guard too and stop the test
        // with error 207.
        if (std::fabs(r.to_double()) < 2147483649.0) {
            EXPECT_EQ(r.trunc(), c.truncated);
        }
        // For -0.5 the integer part has to be the all-zero form, not a zero that keeps the sign.
        EXPECT_EQ(hex(r.int_part()), hex(ip));
        EXPECT_EQ(hex(r.frac_part()), hex(fp));
        // Splitting loses nothing: both parts are exact, so their sum gives back the original
        // value.
        EXPECT_EQ(r.int_part() + r.frac_part(), r);
    }
}

TEST(Real48IntegerDeathTest, OutsideTheLongRangeIsError207) {
    // All of these are valid reals, the last still below the largest, so the text converts and the
    // error comes from the conversion to a long.
    const char* truncs[] = {"2147483648", "-2147483649", "3e9", "-1e20", "1e38"};
    for (const char* t : truncs) {
        SCOPED_TRACE(t);
        real48 r;
        ASSERT_EQ(real_from_text(t, r), 0);
        EXPECT_EXIT((void)r.trunc(), testing::ExitedWithCode(207), "");
        EXPECT_EXIT((void)r.round(), testing::ExitedWithCode(207), "");
    }
    // Fine to truncate, but rounding goes one past the range.
    const char* rounds[] = {"2147483647.5", "-2147483648.5"};
    // Numbers of this size still have fraction bits, so both halves are stored exactly. Rounding
    // away from zero gives 2147483648 and -2147483649.
    for (const char* t : rounds) {
        SCOPED_TRACE(t);
        real48 r;
        ASSERT_EQ(real_from_text(t, r), 0);
        EXPECT_EXIT((void)r.round(), testing::ExitedWithCode(207), "");
    }
}

// Changing the sign of a zero gives the all-zero form, even when the zero came with its sign bit
// set.
TEST(Real48Integer, SignChanges) {
    EXPECT_EQ(hex(-make(one)), hex(minus_one));
    EXPECT_EQ(hex(-make(minus_one)), hex(one));
    EXPECT_EQ(hex(-make(zero)), hex(zero));
    EXPECT_EQ(hex(-make(bytes6{0x00, 0x00, 0x00, 0x00, 0x00, 0x80})), hex(zero));
    EXPECT_EQ(hex(make(minus_one).abs()), hex(one));
    EXPECT_EQ(hex(make(largest).abs()), hex(largest));
    EXPECT_TRUE(make(minus_one).is_negative());
    // The sign bit of a zero does not count, so is_negative has to look at the exponent as well.
    EXPECT_FALSE(make(bytes6{0x00, 0x00, 0x00, 0x00, 0x00, 0x80}).is_negative());
}

// The digits come from the stored binary value, not from the decimal it was made from. They are
// then rounded with halves away from zero, so 0.125 gives 0.13 where rounding to even would give
// 0.12.
TEST(Real48Text, FixedPointFromTheExactValue) {
    struct text_case {
        bytes6 value;
        int width, decimals;
        const char* expected;
    };
    const bytes6 eighth{0x7E, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The width pads with blanks on the left and does not cut: a width that is too small, zero or
    // negative leaves the text whole. The minus sign goes when all digits shown are zero, as with
    // -0.4 at no decimals. A request for 25 decimals still gives 20.
    const text_case cases[] = {
        {one, 0, 0, "1"},
        {three_and_quarter, 0, 2, "3.25"},
        {three_and_quarter, 0, 1, "3.3"},  // 3.25 is exact: half away from zero
        {eighth, 0, 2, "0.13"},
        {{0x7E, 0x00, 0x00, 0x00, 0x00, 0x80}, 0, 2, "-0.13"},
        {{0x82, 0x00, 0x00, 0x00, 0x00, 0x20}, 0, 0, "3"},   // 2.5
        {{0x82, 0x00, 0x00, 0x00, 0x00, 0xA0}, 0, 0, "-3"},  // -2.5
        {half, 0, 0, "1"},
        {{0x7F, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC}, 0, 0, "0"},     // -0.4: no minus sign
        {{0x77, 0x8D, 0x97, 0x6E, 0x12, 0x83}, 0, 2, "0.00"},  // -0.001
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0, 1, "0.0"},
        {zero, 5, 3, "0.000"},
        {three_and_quarter, 8, 2, "    3.25"},
        {three_and_quarter, 2, 2, "3.25"},
        {three_and_quarter, -5, 2, "3.25"},
        {{0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC}, 6, 1, "  -0.1"},
        {{0x80, 0xB4, 0xC8, 0x76, 0xBE, 0xFF}, 0, 2, "-1.00"},  // -0.999
        {ten, 0, 3, "10.000"},
        // 0.1 and 1/3 as stored, digit for digit; decimals stop at 20.
        {one_tenth, 0, 20, "0.10000000000002273737"},
        {{0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A}, 0, 25, "0.33333333333348491578"},
        // 10^30 has no exact real; its nearest one is an integer.
        {{0xE4, 0x04, 0xCD, 0xC9, 0xF2, 0x49}, 0, 2, "999999999999534741748122124288.00"},
        {largest, 0, 0, "170141183460314489226776631181521715200"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         20,
         "-170141183460314489226776631181521715200.00000000000000000000"},
        {smallest, 0, 20, "0.00000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.value) + " width " + std::to_string(c.width) + " decimals " +
                     std::to_string(c.decimals));
        EXPECT_EQ(real_to_text(make(c.value), c.width, c.decimals), c.expected);
    }
}

TEST(Real48Text, WidthIsCappedAt255) {
    // The width of 300 becomes 255: 251 blanks followed by the four characters of 1.00.
    const std::string s = real_to_text(make(one), 300, 2);
    ASSERT_EQ(s.size(), 255u);
    EXPECT_EQ(s.substr(251), "1.00");
    EXPECT_EQ(s.find_first_not_of(' '), 251u);
}

// The width sets the number of decimals: width less 7 for the sign or blank, first digit, point
// and four-character exponent, kept between 1 and 10. Width 10 gives 3 decimals and width 8 gives
// 1.
TEST(Real48Text, ScientificForm) {
    struct sci_case {
        bytes6 value;
        int width;
        const char* expected;
    };
    // Width 17 is the full form with ten decimals, which the rows with widths 0 and -3 also get.
    // Width 5 is too small for even one decimal and yields 8 characters, while width 20 adds three
    // blanks in front.
    const sci_case cases[] = {
        {one, 17, " 1.0000000000E+00"},
        {one, 0, " 1.0000000000E+00"},
        {one, -3, " 1.0000000000E+00"},
        {zero, 17, " 0.0000000000E+00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 17, " 0.0000000000E+00"},
        {{0x78, 0x71, 0x3D, 0x0A, 0xD7, 0xA3}, 17, "-2.5000000000E-03"},
        {one, 10, " 1.000E+00"},
        {one, 8, " 1.0E+00"},
        {one, 5, " 1.0E+00"},  // at least one digit, no room to pad
        {one, 20, "    1.0000000000E+00"},
        {ten, 17, " 1.0000000000E+01"},
        // 10 - 2^-36 = 9.99999999998545...: the carry moves the exponent.
        {{0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 17, " 1.0000000000E+01"},
        {{0xA2, 0x00, 0x00, 0xF9, 0x02, 0x15}, 17, " 1.0000000000E+10"},
        {{0x87, 0xFE, 0xD4, 0x78, 0xE9, 0x76}, 10, " 1.235E+02"},  // 123.456
        {{0x7E, 0x00, 0x00, 0x00, 0x00, 0x00}, 8, " 1.3E-01"},     // 0.125, half away
        {{0x7E, 0x00, 0x00, 0x00, 0x00, 0x80}, 8, "-1.3E-01"},
        {largest, 17, " 1.7014118346E+38"},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x80}, 17, "-2.9387358771E-39"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.value) + " width " + std::to_string(c.width));
        // A decimals argument of -1 selects the scientific form; the fixed-point rows pass 0 or
        // more.
        EXPECT_EQ(real_to_text(make(c.value), c.width, -1), c.expected);
    }
}

TEST(Real48FromText, AcceptsTheRunTimesForms) {
    struct good_case {
        const char* text;
        bytes6 expected;
    };
    // An exponent far out of range is fine when the digits are zero, as in 0e999999999999. At the
    // upper end the accepted 39-digit number is one below the tie; the tie itself is among the
    // rejected texts.
    const good_case cases[] = {
        {"1", one},
        {"+1", one},
        {"-1", minus_one},
        {"1.", one},
        {".5", half},
        {"0.5", half},
        {"5e-1", half},
        {"00012.5000", {0x84, 0x00, 0x00, 0x00, 0x00, 0x48}},
        {"1E+1", ten},
        {"100e-1", ten},
        {"-0", zero},
        {"0e999999999999", zero},
        {"0.1", one_tenth},
        {"1.7014118346031449e38", largest},
        {"170141183460391860479231967448702910463", largest},  // just under the tie
        {"1e-39", zero},                                       // below the smallest real
        {"2.93873587705e-39", zero},                           // just below, too far to round up
        {"2.9387358771e-39", {0x01, 0x08, 0x00, 0x00, 0x00, 0x00}},
        {"123456789012345678901234567890", {0xE1, 0x62, 0xFB, 0x87, 0x74, 0x47}},
        // 1 + 2^-40 written out exactly is a tie (even: 1); 1 + 3 * 2^-40 too
        // (even: 1 + 2^-38). 1 + 2^-40 + 2^-60 is above the tie, which a trip
        // through a 53-bit double would lose.
        {"1.0000000000009094947017729282379150390625", one},
        {"1.0000000000027284841053187847137451171875", {0x81, 0x02, 0x00, 0x00, 0x00, 0x00}},
        {"1.000000000000909495569134666226318586268462240695953369140625",
         {0x81, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as three, which no row expects, so a parser that reported success without storing
        // a result would be noticed.
        real48 r = make(three);
        EXPECT_EQ(real_from_text(c.text, r), 0);
        EXPECT_EQ(hex(r), hex(c.expected));
    }
}

TEST(Real48FromText, LongDigitStringsStillRoundCorrectly) {
    // The exact decimal value of 1 + 2^-40, all 40 places of it, so its rounding depends on every
    // digit that follows.
    const std::string tie = "1.0000000000009094947017729282379150390625";
    real48 r;
    // Zeros after the tie leave it a tie, and the even neighbour, 1, is kept.
    EXPECT_EQ(real_from_text(tie + std::string(300, '0'), r), 0);
    EXPECT_EQ(hex(r), hex(one));
    // A single 1 in the 341st decimal place lifts the value over the tie. The parser may not drop
    // digits after some fixed count without remembering that one of them was not zero.
    EXPECT_EQ(real_from_text(tie + std::string(300, '0') + "1", r), 0);
    EXPECT_EQ(hex(r), hex(bytes6{0x81, 0x01, 0x00, 0x00, 0x00, 0x00}));
    // Leading zeros do not count as digits.
    EXPECT_EQ(real_from_text(std::string(400, '0') + "3.25", r), 0);
    EXPECT_EQ(hex(r), hex(three_and_quarter));
    // The digits alone stand for 10^-401, far below the smallest real, and the exponent brings
    // them back to 1. Range checks therefore have to wait until the two are combined.
    EXPECT_EQ(real_from_text("0." + std::string(400, '0') + "1e401", r), 0);
    EXPECT_EQ(hex(r), hex(one));
}

// Positions count from 1 and name the first character that does not fit. If the text ends too
// early, the position is one past its end: "1e+" gives 4. Blanks are not skipped, neither before
// nor after the number.
TEST(Real48FromText, RejectsWithThePositionOfTheFault) {
    struct bad_case {
        const char* text;
        int position;
    };
    const bad_case cases[] = {
        {"", 1},
        {"-", 2},
        {"+", 2},
        {".", 2},
        {"1e", 3},
        {"1e+", 4},
        {"1E-", 4},
        {"abc", 1},
        {"e5", 1},
        {".e1", 2},
        {"1x", 2},
        {" 1", 1},
        {"1 ", 2},
        {"1.5.3", 4},
        {"--1", 2},
        {"1,5", 2},
        {"1e5x", 4},
        {"1e+-5", 4},
        {"1.5e2.", 6},
        {"$", 1},
        // Beyond the largest real: at the exponent, or after the text.
        {"1e39", 2},
        {"-1.8e38", 5},
        {"1000000000000000000000000000000000000000", 41},
        // The tie above the largest real rounds to even, past the top.
        {"170141183460391860479231967448702910464", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Preset to a non-zero value, so the last check shows that a rejected text stores zero and
        // does not leave the old value behind.
        real48 r = make(three);
        EXPECT_EQ(real_from_text(c.text, r), c.position);
        EXPECT_EQ(hex(r), hex(zero));
    }
}

TEST(Real48FromText, TextRoundTripsThroughScientificForm) {
    // Eleven significant digits do not always give back the same real, but
    // they come within an ulp or two; the fixed form with enough decimals of
    // a dyadic value is exact.
    const char* values[] = {"3.25", "-0.0625", "1e10", "123456.75"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        real48 r, back;
        ASSERT_EQ(real_from_text(v, r), 0);
        // Four decimals are just enough for -0.0625.
        ASSERT_EQ(real_from_text(real_to_text(r, 0, 4), back), 0);
        EXPECT_EQ(hex(back), hex(r));
        const std::string sci = real_to_text(r, 17, -1);
        // A positive number has a blank in place of the sign, and the parser rejects a leading
        // blank, so it is cut off first.
        ASSERT_EQ(real_from_text(sci.substr(sci.find_first_not_of(' ')), back), 0);
        EXPECT_EQ(hex(back), hex(r));
    }
}

// The host's long double carries at least 64 bits; its result and the
// correctly rounded 40-bit one must be within half an ulp of 40 bits (plus
// the long double's own error).
TEST(Real48Random, AgreesWithLongDoubleWithinHalfAnUlp) {
    // On hosts where long double is no wider than double, the reference would be too coarse for
    // the tolerance used below.
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP();
    // The fixed seed makes every run use the same operands, so a failure can be repeated.
    std::mt19937_64 gen(1991);
    // Picks an exponent byte from lo to hi inclusive and fills the other five bytes with random
    // bits, which gives a random sign too. With lo above 0 the result is not zero.
    const auto random_real = [&](int lo, int hi) {
        std::uint8_t b[6];
        b[0] = static_cast<std::uint8_t>(lo + static_cast<int>(gen() % (hi - lo + 1)));
        std::uint64_t f = gen();
        for (int i = 1; i <= 5; ++i, f >>= 8) b[i] = static_cast<std::uint8_t>(f);
        return real48::from_bytes(b);
    };
    for (int i = 0; i < 20000; ++i) {
        // Exponent bytes 100 to 160 give magnitudes from 2^-29 to just under 2^32. Products and
        // quotients then stay well inside the real's range, and the divisor is not zero, so no
        // operation ends in a run-time error.
        const real48 a = random_real(100, 160);
        const real48 b = random_real(100, 160);
        const long double x = a.to_double(), y = b.to_double();
        const struct {
            char op;
            real48 r;
            long double exact;
        } results[] = {
            {'+', a + b, x + y}, {'-', a - b, x - y}, {'*', a * b, x * y}, {'/', a / b, x / y}};
        for (const auto& res : results) {
            const long double got = res.r.to_double();
            // Equal operands subtract to zero, which has no ulp to measure against, so the result
            // must be exactly zero.
            if (res.exact == 0) {
                EXPECT_EQ(got, 0.0L);
                continue;
            }
            int e = 0;
            // frexp puts the value between 2^(e-1) and 2^e, where 40-bit reals lie 2^(e-40) apart;
            // half of that is 2^(e-41). For 1.0, e is 1 and half an ulp is 2^-40.
            std::frexp(res.exact, &e);
            const long double half_ulp = std::ldexp(1.0L, e - 41);
            // The extra 2^-20 covers the reference's own rounding: with 64 bits its error is at
            // most about 2^-24 of this half ulp.
            ASSERT_LE(std::fabs(got - res.exact), half_ulp * (1 + 0x1p-20L))
                << hex(a) << ' ' << res.op << ' ' << hex(b);
        }
    }
}

}  // namespace
