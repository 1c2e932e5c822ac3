// Number, date and name texts, string trimming and padding, DOS paths and
// wildcard matching. Every text is a length-prefixed string with the maximum
// given here; a longer result is cut at that maximum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rt/pstring.h"
#include "platform/rt/real48.h"

// Fixed point with decimals decimals (rounded), right-aligned in at least
// width characters.
pstring<20> real_text(real48 r, int width, int decimals);
// Decimal with "-" when negative, no padding; a longer number keeps its
// first 8 characters.
pstring<8> int_text(std::int16_t v);
pstring<8> long_text(std::int32_t v);
pstring<8> word_text(std::uint16_t v);
// Exactly four upper-case hexadecimal digits.
pstring<4> hex4(std::uint16_t v);
// Commas between groups of three digits from the right ("1234567" gives
// "1,234,567", "2048k" gives "2,048k"); a leading minus sign is not a digit. The text
// is cut to 128 first.
string255 group_digits(std::string_view text);

// The decimal value of the digits "0".."9" of text (cut to 128), all other
// characters skipped; 0 when there are none or the value passes int32.
std::int32_t digits_long(std::string_view text);
// The low 16 bits of digits_long.
std::int16_t digits_int(std::string_view text);
std::uint16_t digits_word(std::string_view text);
// The tens and units digits of n (of its magnitude when negative): 105
// gives "05".
pstring<2> two_digits(std::int32_t n);

// Today's date from DOS as YYMMDD and MM-DD-YY, the time as HH:MM.
pstring<8> today_yymmdd();
pstring<8> today_mmddyy();
pstring<8> now_hhmm();
// "910401" gives "04-01-91"; characters missing from a short text are
// left out.
pstring<8> yymmdd_to_mmddyy(std::string_view yymmdd);

// In place: "a".."z" to upper case, every other byte unchanged.
template <std::size_t N>
void upper_case(pstring<N>& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
    }
}
// In place: removes trailing / leading characters of code 32 or less.
template <std::size_t N>
void trim_right(pstring<N>& s) {
    std::size_t n = s.size();
    while (n > 0 && static_cast<std::uint8_t>(s[n - 1]) <= 32) --n;
    s.set_length(n);
}
template <std::size_t N>
void trim_left(pstring<N>& s) {
    std::size_t n = 0;
    while (n < s.size() && static_cast<std::uint8_t>(s[n]) <= 32) ++n;
    s.erase(0, n);
}
// text padded with spaces or cut to exactly width characters (width limited
// to 0..80).
pstring<80> pad_to(std::string_view text, int width);
// 1-based position of the first c in text, 0 when absent.
int char_pos(char c, std::string_view text);
bool bit_test(std::uint8_t value, std::uint8_t mask);
// Whether the environment variable (name cut to 20) holds "ON", its value cut
// to 20 and upper-cased.
bool env_is_on(std::string_view name);

// Paths: every argument is cut to 50 characters, and so is every result.
// dir + "\" + name (no second separator when dir ends with one; an empty
// dir gives a name in the root), upper-cased.
pstring<50> path_join(std::string_view dir, std::string_view name);
// The three texts joined, upper-cased.
pstring<50> path_join3(std::string_view a, std::string_view b, std::string_view c);
// Everything up to the last "\" (or "/") or ":", without a trailing
// separator: "C:\FILES\A.ZIP" gives "C:\FILES", "\A.ZIP" gives "".
pstring<50> dir_part(std::string_view path);
// The name and extension of a path that starts at a drive or the root
// ("C:\FILES\A.ZIP", "\FILES\A.ZIP" give "A.ZIP"); any other path is
// returned as it was passed ("FILES\A.ZIP").
pstring<50> file_name_part(std::string_view path);
// DOS wildcard match: "?" matches one character, "*" any run; the name is
// compared in upper case (at most 12 characters), the pattern as given.
bool wildcard_match(std::string_view pattern, std::string_view name);
