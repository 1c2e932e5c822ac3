/*
 * Turns numbers, dates and times into short fixed-size texts and back, and takes apart, joins and
 * matches DOS paths and file names. The functions keep no state between calls. Input is mostly cut
 * to a fixed length first, and results are cut to the size of the returned string, so overlong
 * text is shortened rather than reported.
 */
#include "kit/support/texts.h"

#include <string>

#include "platform/dos/dos_system.h"

namespace {

// The decimal text of v (a minus sign, then the digits), cut at 8
// characters.
pstring<8> decimal(std::int64_t v) {
    bool negative = v < 0;
    // Adding 1 before the negation keeps it in range even for the lowest int64: for -5 it gives 4,
    // then 5.
    std::uint64_t m = negative ? static_cast<std::uint64_t>(-(v + 1)) + 1 : v;
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (negative) *--p = '-';
    // The cut keeps the leading characters, so 123456789 comes out as "12345678"; values of more
    // than 8 characters do not survive.
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

pstring<20> real_text(real48 r, int width, int decimals) {
    return pstring<20>(real_to_text(r, width, decimals));
}

pstring<8> int_text(std::int16_t v) {
    return decimal(v);
}
pstring<8> long_text(std::int32_t v) {
    return decimal(v);
}
pstring<8> word_text(std::uint16_t v) {
    return decimal(v);
}

pstring<4> hex4(std::uint16_t v) {
    constexpr char hex_digits[] = "0123456789ABCDEF";
    pstring<4> r;
    for (int shift = 12; shift >= 0; shift -= 4) r.push_back(hex_digits[(v >> shift) & 0xF]);
    return r;
}

string255 group_digits(std::string_view text) {
    text = text.substr(0, 128);
    std::size_t n = text.size();
    // A final "k", as kbytes_text writes it, stays outside the groups: "1234567k" becomes
    // "1,234,567k".
    if (n > 0 && text[n - 1] == 'k') --n;
    // A leading minus sign is not a digit: -123 stays -123, not -,123.
    const std::size_t first = (!text.empty() && text[0] == '-') ? 1 : 0;
    // A comma before every third character from the n-th back, after the
    // first.
    char grouped[128 + 128 / 3];
    std::size_t size = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The distance to n decides: in "-1234" n is 5, so the comma goes before index 2 and gives
        // "-1,234".
        if (i > first && i < n && (n - i) % 3 == 0) grouped[size++] = ',';
        grouped[size++] = text[i];
    }
    return std::string_view(grouped, size);
}

std::int32_t digits_long(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text.substr(0, 128)) {
        // Anything but a digit is skipped, a minus sign too: "12:34" gives 1234 and "-5" gives 5.
        if (c < '0' || c > '9') continue;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value cannot overflow its 64 bits; a number too large for
        // int32 gives 0.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::int16_t digits_int(std::string_view text) {
    // Only the low 16 bits are kept, so 65535 becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(digits_long(text) & 0xFFFF));
}

std::uint16_t digits_word(std::string_view text) {
    return static_cast<std::uint16_t>(digits_long(text) & 0xFFFF);
}

pstring<2> two_digits(std::int32_t n) {
    // Widened before the negation, since the lowest int32 has no positive counterpart in 32 bits.
    std::int64_t m = n < 0 ? -std::int64_t{n} : std::int64_t{n};
    pstring<2> r;
    // Higher digits are dropped, which the date functions need for years from 2000 on: 2005 - 1900
    // = 105 gives "05".
    r.push_back(static_cast<char>('0' + (m / 10) % 10));
    r.push_back(static_cast<char>('0' + m % 10));
    return r;
}

pstring<8> today_yymmdd() {
    dos::date d = dos::get_date();
    pstring<8> r(two_digits(d.year - 1900));
    r += two_digits(d.month);
    r += two_digits(d.day);
    return r;
}

pstring<8> today_mmddyy() {
    dos::date d = dos::get_date();
    pstring<8> r(two_digits(d.month));
    r += '-';
    r += two_digits(d.day);
    r += '-';
    r += two_digits(d.year - 1900);
    return r;
}

pstring<8> now_hhmm() {
    dos::time t = dos::get_time();
    pstring<8> r(two_digits(t.hour));
    r += ':';
    r += two_digits(t.minute);
    return r;
}

pstring<8> yymmdd_to_mmddyy(std::string_view yymmdd) {
    std::string_view s = yymmdd.substr(0, 8);
    // substr throws when its start lies past the end, so a part missing from a short text becomes
    // empty instead. "240131" gives "01-31-24".
    auto part = [s](std::size_t pos) { return pos < s.size() ? s.substr(pos, 2) : s.substr(0, 0); };
    pstring<8> r(part(2));
    r += '-';
    r += part(4);
    r += '-';
    r += part(0);
    return r;
}

pstring<80> pad_to(std::string_view text, int width) {
    std::size_t w = width < 0 ? 0 : width > 80 ? 80 : static_cast<std::size_t>(width);
    pstring<80> r(text.substr(0, w));
    while (r.size() < w) r.push_back(' ');
    return r;
}

int char_pos(char c, std::string_view text) {
    std::size_t i = text.find(c);
    // Positions count from 1, which leaves 0 free to mean "not found".
    return i == std::string_view::npos ? 0 : static_cast<int>(i) + 1;
}

bool bit_test(std::uint8_t value, std::uint8_t mask) {
    return (value & mask) != 0;
}

bool env_is_on(std::string_view name) {
    pstring<20> value(dos::getenv(name.substr(0, 20)));
    upper_case(value);
    return value == "ON";
}

pstring<50> path_join(std::string_view dir, std::string_view name) {
    // Both parts and the backslash fit here in full, so the cut to 50 falls only on the finished
    // path. An empty dir gives a path that starts with a backslash.
    string255 r(dir.substr(0, 50));
    if (r.empty() || !is_separator(r.back())) r.push_back('\\');
    r.append(name.substr(0, 50));
    pstring<50> cut(r);
    upper_case(cut);
    return cut;
}

pstring<50> path_join3(std::string_view a, std::string_view b, std::string_view c) {
    // No separators are added; the parts must bring their own.
    string255 r(a.substr(0, 50));
    r.append(b.substr(0, 50));
    r.append(c.substr(0, 50));
    pstring<50> cut(r);
    upper_case(cut);
    return cut;
}

pstring<50> dir_part(std::string_view path) {
    std::string_view p = path.substr(0, 50);
    std::size_t end = p.find_last_of("\\/:");
    if (end == std::string_view::npos) return {};
    std::string_view dir = p.substr(0, end + 1);
    // A backslash or slash is dropped but a colon stays: "C:\FILE" and "C:FILE" both give "C:".
    if (is_separator(dir.back())) dir.remove_suffix(1);
    return pstring<50>(dir);
}

pstring<50> file_name_part(std::string_view path) {
    pstring<50> copy(path.substr(0, 50));
    for (std::size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] == '/') copy[i] = '\\';
    }
    if (copy.empty()) return copy;
    bool rooted = copy.size() <= 2 || copy[1] == ':' || copy[0] == '\\';
    // Only a path with a drive or a leading backslash, or one of at most two characters, is taken
    // apart. A relative "DIR\A.TXT" comes back whole, with its slashes as they were passed.
    if (rooted && static_cast<std::uint8_t>(copy[0]) >= 'A') {
        std::string_view v = copy.view();
        std::size_t end = v.find_last_of("\\:");
        return pstring<50>(end == std::string_view::npos ? v : v.substr(end + 1));
    }
    return pstring<50>(path.substr(0, 50));
}

namespace {

// The matching steps over the prepared pattern and name; the name ends in
// its end-mark space at index name.size() - 1.
bool match_from(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n) {
    // The name must not be empty; wildcard_match sees to that by adding the end-mark space.
    const std::size_t end_mark = name.size() - 1;
    for (;;) {
        if (p >= pattern.size()) return n == end_mark;
        // A space in the pattern can step over the end mark; nothing lies
        // beyond it.
        if (n > end_mark) return false;
        if (pattern[p] == name[n]) {
            ++p;
            ++n;
            continue;
        }
        // With the name used up neither '?' nor '*' can match, so "AB*" fits "ABC" but not "AB".
        if (n == end_mark) return false;
        if (pattern[p] == '?') {
            ++p;
            ++n;
            continue;
        }
        if (pattern[p] == '*') {
            if (p + 1 == pattern.size()) return true;
            // The rest never matches starting at the end mark itself, so the
            // positions before it are all that need trying.
            for (std::size_t i = n; i < end_mark; ++i) {
                // Starting at n itself lets the star stand for nothing: "A*C" fits "AC". Each try
                // runs the rest of the pattern on its own, so a failed one leaves p and n here
                // unchanged.
                if (match_from(pattern, p + 1, name, i)) return true;
            }
            return false;
        }
        return false;
    }
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (!pattern.empty() && pattern[0] == '*') {
        if (pattern == "*.*") return true;
        if (pattern == "*.") {
            std::size_t dot = name.find('.');
            // A name without a dot matches at once; one with a dot among its first nine characters
            // goes through the general match, where "NAME." fits and "NAME.TXT" does not.
            if (dot == std::string_view::npos || dot + 1 > 9) return true;
        }
    }
    std::string_view pat = pattern.substr(0, 13);
    // Twelve characters hold an 8.3 name and leave the thirteenth for the end mark.
    pstring<13> nm(name.substr(0, 12));
    if (nm.empty() || nm.back() != ' ') nm.push_back(' ');
    // Only the name is upper-cased, so the pattern has to arrive in upper case.
    upper_case(nm);
    return match_from(pat, 0, nm.view(), 0);
}
