// What the sysop's terminal sends, decoded into the PC's keys: ncurses key
// codes, characters, Alt by ESC prefix or meta bit, and escape sequences the
// terminal description does not know.
#include "platform/screen/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Tables of inputs and expected key words drive the decoder's free functions first, then a
// key_decoder object runs through timed scripts. A key word carries the PC scan code in its high
// byte and the character in its low byte; 0 means that there is no such key. Script events bring
// their own millisecond times, so no test has to sleep. A script is fed in order, one tick then
// reports the final time, and take() hands over the keys, which are turned into text such as "3B00
// 256B" to compare.
std::string words(const std::vector<std::uint16_t>& keys) {
    std::string s;
    for (std::uint16_t k : keys) {
        // Six bytes are the most that is needed: a blank, four hex digits and the terminator,
        // since a 16-bit value has no fifth digit.
        char buf[8];
        std::snprintf(buf, sizeof buf, "%s%04X", s.empty() ? "" : " ", k);
        s += buf;
    }
    return s;
}

// Shifted function keys arrive as higher F numbers, twelve to a level: KEY_F(13) is 12 + 1,
// Shift-F1, and KEY_F(58) is 48 + 10, Alt-F10. KEY_F(37) would start the level between Ctrl and
// Alt, for which no key is expected.
TEST(KeyDecoder, CursesKeyCodes) {
    const struct {
        const char* what;
        int code;
        // Shifted keys start ten higher instead of twelve when this is set, so KEY_F(11) is 0x8500
        // without it and 0x5400 with it.
        bool linux_console;
        std::uint16_t key;
    } cases[] = {
        {"F1", KEY_F(1), false, 0x3B00},
        {"F10", KEY_F(10), false, 0x4400},
        {"F11", KEY_F(11), false, 0x8500},
        {"Shift-F1 (xterm)", KEY_F(13), false, 0x5400},
        {"Shift-F10", KEY_F(22), false, 0x5D00},
        {"Ctrl-F1", KEY_F(25), false, 0x5E00},
        {"Alt-F10", KEY_F(58), false, 0x7100},
        {"Shift-F1 (linux)", KEY_F(11), true, 0x5400},
        {"Shift-F10 (linux)", KEY_F(20), true, 0x5D00},
        {"F37 has no PC key", KEY_F(37), false, 0},
        {"Up", KEY_UP, false, 0x4800},
        {"Down", KEY_DOWN, false, 0x5000},
        {"Left", KEY_LEFT, false, 0x4B00},
        {"Right", KEY_RIGHT, false, 0x4D00},
        {"Home", KEY_HOME, false, 0x4700},
        {"End", KEY_END, false, 0x4F00},
        {"PgUp", KEY_PPAGE, false, 0x4900},
        {"PgDn", KEY_NPAGE, false, 0x5100},
        {"Ins", KEY_IC, false, 0x5200},
        {"Del", KEY_DC, false, 0x5300},
        {"Backspace", KEY_BACKSPACE, false, 0x0E08},
        {"keypad Enter", KEY_ENTER, false, 0x1C0D},
        {"mouse", KEY_MOUSE, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(video::key_of_curses_code(c.code, c.linux_console), c.key) << c.what;
}

// Upper and lower case share a scan code, as in 0x256B and 0x254B. Letters that are on no US key,
// such as U'ä', get scan code 0 and their code page 437 byte; a character outside that page gives
// 0 altogether.
TEST(KeyDecoder, Characters) {
    const struct {
        char32_t c;
        std::uint16_t key;
    } cases[] = {{U'k', 0x256B}, {U'K', 0x254B}, {U'\r', 0x1C0D}, {0x7F, 0x0E08}, {0x08, 0x0E08},
                 {0x03, 0x2E03}, {U'ä', 0x0084}, {U'ß', 0x00E1},  {U'€', 0},      {U' ', 0x3920}};
    for (const auto& c : cases)
        EXPECT_EQ(video::key_of_char(c.c), c.key) << std::hex << std::uint32_t(c.c);
}

// The sequences are given without their ESC. A modifier follows the semicolon: "[1;2P" is
// Shift-F1, "[1;5P" Ctrl-F1 and "[1;3P" Alt-F1, while "[1;5A" comes out as the plain Up key.
// Unfinished input such as "O" gives 0.
TEST(KeyDecoder, EscapeSequences) {
    const struct {
        const char* seq;
        std::uint16_t key;
    } cases[] = {
        {"[A", 0x4800},
        {"[B", 0x5000},
        {"[C", 0x4D00},
        {"[D", 0x4B00},
        {"OA", 0x4800},
        {"[H", 0x4700},
        {"[F", 0x4F00},
        {"[1~", 0x4700},
        {"[2~", 0x5200},
        {"[3~", 0x5300},
        {"[4~", 0x4F00},
        {"[5~", 0x4900},
        {"[6~", 0x5100},
        {"OP", 0x3B00},
        {"OS", 0x3E00},
        {"[11~", 0x3B00},
        {"[15~", 0x3F00},
        {"[17~", 0x4000},
        {"[21~", 0x4400},
        {"[[A", 0x3B00},
        {"[[E", 0x3F00},
        {"[1;2P", 0x5400},
        {"[1;2S", 0x5700},
        {"[15;2~", 0x5800},
        {"[21;2~", 0x5D00},
        {"[23~", 0x5400},
        {"[25~", 0x5600},
        {"[34~", 0x5D00},
        {"[1;5P", 0x5E00},
        {"[1;3P", 0x6800},
        {"[1;5A", 0x4800},
        {"[1;3D", 0x4B00},
        {"[Z", 0x0F00},
        {"[99~", 0},
        {"[2A", 0},
        {"[x", 0},
        {"", 0},
        {"O", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(video::key_of_escape_sequence(c.seq), c.key) << c.seq;
}

// A script of what the terminal delivered: characters (and ncurses codes,
// written as negative numbers) with the time they were read.
struct event {
    std::int64_t ms;
    int code;  // >= 0 a character, < 0 minus an ncurses key code
};

// An ESC may be a key of its own or the start of something longer, so it is held back. The rows
// place the limit: at 30 ms it is still held, by 60 ms it has become 011B, and an x at 200 ms is a
// plain letter again.
TEST(KeyDecoder, AltAndEscapeTiming) {
    const struct {
        const char* what;
        std::vector<event> events;
        std::int64_t end_ms;  // the time of the last tick
        const char* keys;
        // With the bit taken as Alt, 0xE1 is 0x80 + 'a' and gives 1E00. Without it the same number
        // is the letter U+00E1, byte A0 in code page 437.
        bool meta_bit;
    } cases[] = {
        {"ESC x at once is Alt-X", {{0, 27}, {0, 'x'}}, 0, "2D00", false},
        {"ESC X is Alt-X too", {{0, 27}, {1, 'X'}}, 1, "2D00", false},
        {"Alt-B, Alt-N", {{0, 27}, {0, 'b'}, {5, 27}, {5, 'n'}}, 5, "3000 3100", false},
        {"Alt-1", {{0, 27}, {0, '1'}}, 0, "7800", false},
        {"ESC, then x too late", {{0, 27}, {200, 'x'}}, 200, "011B 2D78", false},
        {"lone ESC waits for the window", {{0, 27}}, 30, "", false},
        {"lone ESC after the window", {{0, 27}}, 60, "011B", false},
        {"ESC ESC x", {{0, 27}, {0, 27}, {0, 'x'}}, 0, "011B 2D00", false},
        {"ESC and a key without Alt", {{0, 27}, {0, '!'}}, 0, "011B 0221", false},
        {"raw Shift-F1",
         {{0, 27}, {0, '['}, {0, '1'}, {0, ';'}, {0, '2'}, {0, 'P'}},
         100,
         "5400",
         false},
        {"raw F1 then a letter", {{0, 27}, {0, 'O'}, {0, 'P'}, {0, 'k'}}, 0, "3B00 256B", false},
        {"unknown sequence is dropped",
         {{0, 27}, {0, '['}, {0, '9'}, {0, '9'}, {0, '~'}},
         100,
         "",
         false},
        {"ESC [ alone is Alt-[", {{0, 27}, {0, '['}}, 100, "1A00", false},
        {"a control character ends a sequence",
         {{0, 27}, {0, '['}, {0, '1'}, {0, '\r'}},
         100,
         "1C0D",
         false},
        {"ESC before a decoded key", {{0, 27}, {0, -KEY_UP}}, 100, "4800", false},
        {"decoded keys", {{0, -KEY_F(1)}, {0, -KEY_F(13)}, {0, 'k'}}, 0, "3B00 5400 256B", false},
        {"meta bit Alt-A", {{0, 0xE1}}, 0, "1E00", true},
        {"without meta the same is a letter", {{0, 0xE1}}, 0, "00A0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new decoder for each row keeps an ESC still pending in one script out of the next.
        video::key_decoder d(false, c.meta_bit);
        for (const event& e : c.events) {
            if (e.code < 0)
                d.feed_curses_code(-e.code, e.ms);
            else
                d.feed_char(char32_t(e.code), e.ms);
        }
        // Time passes for the decoder only through the calls it gets, so a held ESC or "ESC [" at
        // the end of a script needs this tick to be released.
        d.tick(c.end_ms);
        EXPECT_EQ(words(d.take()), c.keys);
    }
}

// All times are 0, so length and not the timeout has to end the sequence. How many of the forty
// digits come out as keys is left open; only the last key and the idle state are fixed.
TEST(KeyDecoder, ALongGarbageSequenceIsGivenUp) {
    video::key_decoder d;
    d.feed_char(27, 0);
    d.feed_char('[', 0);
    for (int i = 0; i < 40; ++i) d.feed_char('1', 0);
    d.feed_char('k', 0);
    d.tick(0);
    // What follows the given-up sequence is typed text again.
    const std::vector<std::uint16_t> keys = d.take();
    // back() on an empty vector is undefined, so the test stops here if nothing came out.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), 0x256B);
    EXPECT_FALSE(d.waiting());
}

// The second argument is the shift level, from 0 for plain to 3 for Alt. F11 and F12 have a range
// of their own, two codes to a level: 0x85 + 3 * 2 + 1 = 0x8C for Alt-F12. A number or level past
// the end gives 0.
TEST(KeyDecoder, FunctionKeyNumbering) {
    EXPECT_EQ(video::function_key(1, 0), 0x3B00);
    EXPECT_EQ(video::function_key(10, 1), 0x5D00);
    EXPECT_EQ(video::function_key(12, 0), 0x8600);
    EXPECT_EQ(video::function_key(12, 3), 0x8C00);
    EXPECT_EQ(video::function_key(13, 0), 0);
    EXPECT_EQ(video::function_key(1, 4), 0);
}

}  // namespace
