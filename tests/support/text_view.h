// Small readers of what the door sent, for test messages and counts.
// Header-only, so that the fuzz targets can use it too.
#pragma once

#include <string>
#include <string_view>

namespace test {

// The bytes with ESC as "<ESC>" and every other control or non-ASCII byte as
// "<XX>" in hex, so that a failing comparison prints readably.
inline std::string visible(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 27) {
            out += "<ESC>";
        } else if (c < 32 || c >= 127) {
            out += {'<', hex[c >> 4], hex[c & 15], '>'};
        } else {
            out += ch;
        }
    }
    return out;
}

// How often what occurs in text (overlapping occurrences count).
inline int count_of(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace test
