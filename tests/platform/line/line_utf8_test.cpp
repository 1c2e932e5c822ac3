// The ",utf8" translation: code page 437 out as UTF-8, UTF-8 in as code
// page 437.
#include "platform/line/line_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string to_utf8(const std::string& cp437) {
    std::vector<std::uint8_t> out;
    line::cp437_to_utf8(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size(), out);
    return std::string(out.begin(), out.end());
}

std::string from_utf8(line::utf8_decoder& d, const std::string& utf8) {
    std::vector<std::uint8_t> out;
    d.decode(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), out);
    return std::string(out.begin(), out.end());
}

std::string from_utf8(const std::string& utf8) {
    line::utf8_decoder d;
    return from_utf8(d, utf8);
}

std::string every_byte() {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    return all;
}

TEST(LineUtf8, TheDoorsBytesLeaveAsUtf8) {
    const struct {
        std::string cp437;
        std::string utf8;
    } cases[] = {
        // Box drawing, shades, blocks, accented letters, Greek, the last byte.
        {"\xC9\xCD\xBB", "╔═╗"},
        {"\xB3\xC4\xC5", "│─┼"},
        {"\xB0\xB1\xB2\xDB\xDC\xDF", "░▒▓█▄▀"},
        {"\x80\x82\x94\xA4", "Çéöñ"},
        {"\xE1\xE6\xE3\xF8", "ßµπ°"},
        {"\xFF", "\xC2\xA0"},
        // Controls are controls on the line, not the glyphs the screen draws
        // for them; an ANSI sequence passes whole.
        {std::string("\x00\x01\x07\x08\x0B\x11\x13\x1B\x7F", 9),
         std::string("\x00\x01\x07\x08\x0B\x11\x13\x1B\x7F", 9)},
        {"\x1B[0;1;33mK\x1B[0m\r\n", "\x1B[0;1;33mK\x1B[0m\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf8(c.cp437), c.utf8) << c.utf8;
}

TEST(LineUtf8, EveryByteComesBackAsItself) {
    const std::string all = every_byte();
    EXPECT_EQ(from_utf8(to_utf8(all)), all);
}

TEST(LineUtf8, FitsCountsWholeCharacters) {
    const std::string s = "A\xC9\x82";  // 1, 3 and 2 bytes in UTF-8
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const struct {
        std::size_t room, fits;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {100, 3}};
    for (const auto& c : cases) EXPECT_EQ(line::utf8_fits(p, s.size(), c.room), c.fits) << c.room;
}

TEST(LineUtf8, TheCallersUtf8ArrivesAsCodePage437) {
    const struct {
        std::string utf8;
        std::string cp437;
    } cases[] = {
        {"é", "\x82"},
        {"╔═╗", "\xC9\xCD\xBB"},
        {"Grüße",
         "Gr\x81\xE1"
         "e"},
        // The Greek beta and mu that keyboards type for the sharp s and the
        // micro sign.
        {"β", "\xE1"},
        {"μ", "\xE6"},
        {"\xC2\xA0", "\xFF"},
        // Keys and controls pass: Ctrl-K, XON/XOFF, ESC sequences, DEL.
        {std::string("\x00\x03\x0B\x11\x13\x1B[A\x7F\r", 10),
         std::string("\x00\x03\x0B\x11\x13\x1B[A\x7F\r", 10)},
        // No form in code page 437: dropped, the rest kept.
        {"a€b", "ab"},
        {"a😀b", "ab"},
        {"\xC2\x85", ""},  // a C1 control
        // The glyphs of the control codes and of DEL are not typed controls.
        {"☺⌂", ""},
        // Not UTF-8 at all: dropped, and what follows is read afresh.
        {"\x80\xBF", ""},
        {"\xE2\x95"
         "A",
         "A"},
        {"\xC3\r", "\r"},
        {"\xF0\x9F\x98"
         "\x1B",
         "\x1B"},
        {"\xC3\xC3\xA9", "\x82"},  // a lead byte cut short by the next lead
        {"\xC0\x80\xC1\xBF", ""},  // overlong
        {"\xE0\x80\x80", ""},      // overlong, three bytes
        {"\xE0\x9F\xBF", ""},
        {"\xF0\x8F\xBF\xBF", ""},
        {"\xED\xA0\x80", ""},      // a surrogate
        {"\xF4\x90\x80\x80", ""},  // past U+10FFFF
        {"\xF5\xFE\xFF", ""},
        {"\xE9t\xE9", "t"},  // Latin-1 from a terminal that is not UTF-8 after all
    };
    for (const auto& c : cases) EXPECT_EQ(from_utf8(c.utf8), c.cp437) << c.utf8;
}

// A read may end anywhere in a character: the decoder holds the start of
// it and finishes it with the next read.
TEST(LineUtf8, ASequenceSplitBetweenReadsIsPutTogether) {
    const std::string all = every_byte();
    const std::string wire = to_utf8(all) + "é😀╝";
    const std::string whole = from_utf8(wire);
    EXPECT_EQ(whole, all + "\x82\xBC");
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        line::utf8_decoder d;
        const std::string first = from_utf8(d, wire.substr(0, cut));
        EXPECT_EQ(first + from_utf8(d, wire.substr(cut)), whole) << "cut at " << cut;
    }
    // One byte a read.
    line::utf8_decoder d;
    std::string got;
    for (char b : wire) got += from_utf8(d, std::string(1, b));
    EXPECT_EQ(got, whole);
    EXPECT_FALSE(d.in_sequence());
    from_utf8(d, "\xE2\x95");
    EXPECT_TRUE(d.in_sequence());
}

// Whatever arrives, nothing more than the characters of it comes out and
// no sequence waits for ever: the next plain byte always gets through.
TEST(LineUtf8, EndlessBrokenInputCostsNothingAndStopsNothing) {
    const std::string leads(100000, '\xE2');
    line::utf8_decoder d;
    EXPECT_EQ(from_utf8(d, leads), "");
    EXPECT_EQ(from_utf8(d, "\r"), "\r");
    std::string noise;
    std::uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.push_back(char(x >> 24));
    }
    const std::string got = from_utf8(d, noise);
    EXPECT_LE(got.size(), noise.size());
    std::size_t ascii_in = 0, ascii_out = 0;
    for (char c : noise) ascii_in += static_cast<unsigned char>(c) < 0x80;
    for (char c : got) ascii_out += static_cast<unsigned char>(c) < 0x80;
    EXPECT_EQ(ascii_out, ascii_in);
    EXPECT_EQ(from_utf8(d, "\x0B"), "\x0B");
}

}  // namespace
