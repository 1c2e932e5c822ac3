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

// What a screen shows of a byte stream: ANSI sequences (ESC [, then
// parameters, up to the final byte 40h to 7Eh) dropped, and carriage returns
// too unless keep_cr, so that a line ends in "\n" on the caller's line (CR LF)
// and on standard error (LF) alike.
inline std::string screen_text(std::string_view bytes, bool keep_cr = false) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
            continue;
        }
        if (keep_cr || bytes[i] != '\r') out += bytes[i];
    }
    return out;
}

}  // namespace test
