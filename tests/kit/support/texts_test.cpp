// Number, date, path and wildcard texts: one table per family of routines.
#include "kit/support/texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dos/dos_system.h"

namespace {

// The int and word rows sit at the ends of the 16-bit ranges. In a long text the sign takes one of
// the eight places, so -12345678 keeps only seven digits and becomes "-1234567".
TEST(TextsTest, IntegerTexts) {
    EXPECT_EQ(int_text(0), "0");
    EXPECT_EQ(int_text(-32768), "-32768");
    EXPECT_EQ(int_text(32767), "32767");
    EXPECT_EQ(word_text(65535), "65535");
    struct {
        std::int32_t value;
        const char* expected;
    } longs[] = {
        {12345678, "12345678"},
        {-1234567, "-1234567"},
        // Longer numbers keep their first eight characters.
        {123456789, "12345678"},
        {-12345678, "-1234567"},
        {INT32_MAX, "21474836"},
        {INT32_MIN, "-2147483"},
    };
    for (const auto& c : longs) EXPECT_EQ(long_text(c.value), c.expected) << c.value;
}

// Small values are filled with leading zeros: 0x3F8 gives "03F8".
TEST(TextsTest, Hex4IsAlwaysFourUpperCaseDigits) {
    struct {
        std::uint16_t value;
        const char* expected;
    } cases[] = {{0, "0000"}, {0x1F, "001F"}, {0xABCD, "ABCD"}, {0x3F8, "03F8"}, {0xFFFF, "FFFF"}};
    for (const auto& c : cases) EXPECT_EQ(hex4(c.value), c.expected) << c.value;
}

// The width is a minimum: 3.00 needs four characters and gets them although 3 were asked for. At
// width 25 the 7 would stand in column 25, so the cut to 20 leaves nothing but the blanks before
// it.
TEST(TextsTest, RealTextIsFixedPointRightAligned) {
    EXPECT_EQ(real_text(real48::from_long(3), 3, 2), "3.00");
    EXPECT_EQ(real_text(real48::from_long(1) / real48::from_long(4), 6, 2), "  0.25");
    // Wider than the 20 characters a real text holds.
    EXPECT_EQ(real_text(real48::from_long(7), 25, 0), "                    ");
}

// Groups are counted from the right end of the digits, not of the text, so a trailing "k" does not
// shift them: "2048k" becomes "2,048k". A minus sign stays in front and gets no comma after it, as
// "-123" shows.
TEST(TextsTest, GroupDigits) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"7", "7"},
        {"999", "999"},
        {"1000", "1,000"},
        {"1234567", "1,234,567"},
        {"2048k", "2,048k"},
        {"1234k", "1,234k"},
        {"999k", "999k"},
        {"k", "k"},
        // A leading minus sign is not a digit.
        {"-123", "-123"},
        {"-1234", "-1,234"},
        {"-12345k", "-12,345k"},
    };
    for (const auto& c : cases) EXPECT_EQ(group_digits(c.text), c.expected) << c.text;
    // 128 digits (the most taken) come back with all their 42 commas.
    std::string digits(130, '9');
    // Of the 130 digits two are dropped. 128 is 42 groups of three and two digits over, so the
    // result opens with a group of two: "99,999".
    string255 grouped = group_digits(digits);
    EXPECT_EQ(grouped.size(), 128u + 42u);
    EXPECT_EQ(grouped.view().substr(0, 6), "99,999");
}

// The digits are gathered from anywhere in the text and the rest is skipped, a minus sign
// included, so "-5" is 5. A number above 2147483647 gives 0 rather than a wrapped value. In the
// last row character 128 is the "1", and the "2" behind it is not seen.
TEST(TextsTest, DigitValues) {
    struct {
        std::string text;
        std::int32_t value;
    } cases[] = {
        {"A12B3", 123},
        {"", 0},
        {"no digits", 0},
        {"-5", 5},
        {"000123", 123},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"99999999999", 0},
        {"1,234,567k", 1234567},
        // Only the first 128 characters are looked at.
        {std::string(127, '0') + "12", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(digits_long(c.text), c.value) << c.text;

    // The 16-bit forms keep the low 16 bits: 70000 - 65536 = 4464. For 40000 the signed form gives
    // 40000 - 65536 = -25536, while the word form holds it as it is.
    EXPECT_EQ(digits_int("70000"), 4464);
    EXPECT_EQ(digits_int("40000"), -25536);
    EXPECT_EQ(digits_word("70000"), 4464);
    EXPECT_EQ(digits_word("40000"), 40000);
}

// The last two decimal digits are taken without the sign: 105 gives "05" and -7 gives "07".
TEST(TextsTest, TwoDigitsAndDateTexts) {
    struct {
        std::int32_t n;
        const char* expected;
    } cases[] = {{0, "00"}, {5, "05"}, {91, "91"}, {105, "05"}, {1999, "99"}, {-7, "07"}};
    for (const auto& c : cases) EXPECT_EQ(two_digits(c.n), c.expected) << c.n;

    struct {
        const char* text;
        const char* expected;
    } dates[] = {
        {"910401", "04-01-91"},
        {"050625", "06-25-05"},
        {"91040199", "04-01-91"},
        // Short texts give what they have and nothing from outside them.
        {"9104", "04--91"},
        {"", "--"},
    };
    // The parts are taken by position: characters 1-2 are the year, 3-4 the month and 5-6 the day,
    // and later ones are ignored. "9104" has no day, so its two dashes meet.
    for (const auto& c : dates) EXPECT_EQ(yymmdd_to_mmddyy(c.text), c.expected) << c.text;
}

// Codes up to 32 count as blank, control characters included, so the right trim also takes the
// \x01. Each routine works on its own end only, and the space between "a" and "b" stays.
TEST(TextsTest, TrimAndUpperCaseInPlace) {
    pstring<20> s("\t a b \x01\x20");
    trim_right(s);
    EXPECT_EQ(s, "\t a b");
    trim_left(s);
    EXPECT_EQ(s, "a b");
    // A text of blanks alone has to end as an empty string, with the trim stopping at its length.
    pstring<20> blank(" \t\r\n");
    trim_left(blank);
    EXPECT_EQ(blank, "");
    // Codes above 32 stay, 255 included.
    pstring<20> high("\xFF x \xFF");
    trim_right(high);
    trim_left(high);
    EXPECT_EQ(high, "\xFF x \xFF");

    // Only "a" to "z" change. The characters next to the letter ranges are here to catch a bound
    // that is off by one, and codes from 128 up stay as they are.
    string255 u("az AZ {`}@[\x81\x82");
    upper_case(u);
    EXPECT_EQ(u, "AZ AZ {`}@[\x81\x82");
}

// The result has exactly the width asked for, between 0 and 80: shorter texts are filled with
// spaces on the right, longer ones are cut, and a negative width counts as 0. Width 100 therefore
// gives "ABC" and 77 spaces.
TEST(TextsTest, PadTo) {
    struct {
        const char* text;
        int width;
        std::string expected;
    } cases[] = {
        {"ABC", 5, "ABC  "},
        {"ABC", 2, "AB"},
        {"ABC", 3, "ABC"},
        {"ABC", 0, ""},
        {"ABC", -4, ""},
        {"", 2, "  "},
        {"ABC", 100, "ABC" + std::string(77, ' ')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pad_to(c.text, c.width).view(), c.expected) << c.text << " " << c.width;
    }
    std::string long_text(90, 'X');
    // Here the text is longer than the width and the width is above 80, so the 80-character limit
    // decides.
    EXPECT_EQ(pad_to(long_text, 85).view(), std::string(80, 'X'));
}

// Positions count from 1 and the first match wins, which leaves 0 free to mean that the character
// is not there. An empty mask finds no bit set, even in 0xFF.
TEST(TextsTest, CharPosAndBitTest) {
    EXPECT_EQ(char_pos('B', "ABCB"), 2);
    EXPECT_EQ(char_pos('A', "ABC"), 1);
    EXPECT_EQ(char_pos('Z', "ABC"), 0);
    EXPECT_EQ(char_pos('A', ""), 0);
    EXPECT_TRUE(bit_test(0x81, 0x80));
    EXPECT_FALSE(bit_test(0x7F, 0x80));
    EXPECT_FALSE(bit_test(0xFF, 0x00));
}

// Only the word ON by itself switches the setting on, in either case. A trailing space or a longer
// word leaves it off, and so does a variable that is not set.
TEST(TextsTest, EnvIsOn) {
    struct {
        const char* value;
        bool on;
    } cases[] = {{"ON", true},   {"on", true}, {"On", true},  {"ON ", false},
                 {"OFF", false}, {"", false},  {"ONE", false}};
    for (const auto& c : cases) {
        dos::setenv("OSPTEST", c.value);
        EXPECT_EQ(env_is_on("OSPTEST"), c.on) << '"' << c.value << '"';
    }
    dos::unsetenv("OSPTEST");
    EXPECT_FALSE(env_is_on("OSPTEST"));
    // The name is cut to 20 characters.
    dos::setenv("OSPTESTABCDEFGHIJKLM", "on");
    // The variable set above has a name of exactly 20 characters, so the longer name asked for
    // here meets it after the cut.
    EXPECT_TRUE(env_is_on("OSPTESTABCDEFGHIJKLMNOP"));
    dos::unsetenv("OSPTESTABCDEFGHIJKLM");
}

// A backslash is put in unless the directory already ends in a separator of either kind; an empty
// directory thus gives a path from the root. The result is upper-cased but its slashes are kept.
// In the last row the directory has 46 characters, and the backslash and "PCB" bring it to 50.
TEST(TextsTest, PathJoin) {
    struct {
        const char* dir;
        const char* name;
        std::string expected;
    } cases[] = {
        {"C:\\PCB", "pcboard.sys", "C:\\PCB\\PCBOARD.SYS"},
        {"C:\\PCB\\", "pcboard.sys", "C:\\PCB\\PCBOARD.SYS"},
        {"", "pcboard.sys", "\\PCBOARD.SYS"},
        {"c:/pcb/", "users.sys", "C:/PCB/USERS.SYS"},
        {"C:", "USERS", "C:\\USERS"},
        // Cut to 50.
        {"C:\\ABCDEFGHIJ\\ABCDEFGHIJ\\ABCDEFGHIJ\\ABCDEFGHIJ", "PCBOARD.SYS",
         "C:\\ABCDEFGHIJ\\ABCDEFGHIJ\\ABCDEFGHIJ\\ABCDEFGHIJ\\PCB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_join(c.dir, c.name).view(), c.expected) << c.dir << " + " << c.name;
    }
    // The three-part form adds no separators, so its parts must bring their own. The 30 and 30
    // characters below run straight together and are cut at 50.
    EXPECT_EQ(path_join3("c:\\pcb\\", "main\\", "users"), "C:\\PCB\\MAIN\\USERS");
    EXPECT_EQ(path_join3(std::string(30, 'a'), std::string(30, 'b'), "c").view(),
              std::string(30, 'A') + std::string(20, 'B'));
}

// The two routines do not split a path in the same way. dir_part gives what stands before the last
// separator, keeping a drive's colon, for relative paths too; file_name_part takes the directory
// off only when the path begins with a drive letter or a backslash. For "FILES\A.ZIP" the
// directory therefore appears in both results.
TEST(TextsTest, DirPartAndFileNamePart) {
    struct {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"C:\\FILES\\A.ZIP", "C:\\FILES", "A.ZIP"},
        {"\\FILES\\A.ZIP", "\\FILES", "A.ZIP"},
        {"\\A.ZIP", "", "A.ZIP"},
        {"C:\\A.ZIP", "C:", "A.ZIP"},
        {"C:A.ZIP", "C:", "A.ZIP"},
        // Not from a drive or the root: the name is the whole path.
        {"FILES\\A.ZIP", "FILES", "FILES\\A.ZIP"},
        {"files/a.zip", "files", "files/a.zip"},
        {"A.ZIP", "", "A.ZIP"},
        {"AB", "", "AB"},
        {"c:/files/a.zip", "c:/files", "a.zip"},
        // A first character below "A" keeps the whole path.
        {"1:\\X", "1:", "1:\\X"},
        {"C:\\FILES\\", "C:\\FILES", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dir_part(c.path), c.dir) << c.path;
        EXPECT_EQ(file_name_part(c.path), c.name) << c.path;
    }
}

// The name is upper-cased before the comparison but the pattern is not, so callers have to pass
// patterns in upper case. "?" needs one character to be there, while "*" also matches none.
// "A*B*D" against "ABCBD" shows that a star must be able to reach past the first "B". The cut to
// 12 turns "ABCDEFGH.ZIPX" into "ABCDEFGH.ZIP", which "*.ZIP" matches and the full 13-character
// pattern does not.
TEST(TextsTest, WildcardMatch) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.ZIP", "FILE.ZIP", true},
        {"*.ZIP", "file.zip", true},
        {"*.ZIP", "FILE.ARC", false},
        {"*.ZIP", "FILE.ZIPX", false},
        {"F?LE.*", "FILE.TXT", true},
        {"F?LE.*", "FLE.TXT", false},
        {"*.*", "FILE.TXT", true},
        {"*.*", "README", true},
        {"*.*", "", true},
        // A lower-case pattern meets an upper-cased name.
        {"*.zip", "FILE.ZIP", false},
        {"*.zip", "file.zip", false},
        {"*.", "README", true},
        {"*.", "README.", true},
        {"*.", "READ.ME", false},
        {"*.", "LONGERNAME.X", true},
        {"*.", "LONGNAME.X", false},
        {"FILE.ZIP", "file.zip", true},
        {"FILE.ZIP", "FILE.ZI", false},
        {"FILE.ZI", "FILE.ZIP", false},
        {"FILE?", "FILE", false},
        {"FILE?", "FILE1", true},
        {"?", "", false},
        {"*", "X", true},
        {"A*B", "AXXB", true},
        {"A*B", "AB", true},
        {"A*B", "AXXC", false},
        {"A*B*D", "ABCBD", true},
        {"", "", true},
        {"", "A", false},
        // The name is cut to 12 characters.
        {"*.ZIP", "ABCDEFGH.ZIPX", true},
        {"ABCDEFGH.ZIPX", "ABCDEFGH.ZIPX", false},
        // Spaces in the pattern cannot run past the end of the name.
        {"A  ", "A", false},
        {"*  ", "A", false},
    };
    for (const auto& c : cases) {
        // The quotes in the message make empty texts and trailing spaces visible when a row fails.
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match)
            << '"' << c.pattern << "\" against \"" << c.name << '"';
    }
}

}  // namespace
