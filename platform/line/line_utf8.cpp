#include "platform/line/line_utf8.h"

#include <array>

#include "platform/screen/cp437.h"

namespace line {

namespace {

// A byte's UTF-8 form on the line. Control codes are sent as controls, not
// as the glyphs the adapter draws for them, and 127 stays DEL.
struct utf8_form {
    std::uint8_t size = 0;
    std::array<std::uint8_t, 3> bytes{};
};

constexpr std::array<utf8_form, 256> make_forms() {
    std::array<utf8_form, 256> forms{};
    for (std::size_t b = 0; b < 256; ++b) {
        utf8_form& f = forms[b];
        const char32_t u = b < 0x80 ? char32_t(b) : video::cp437_unicode[b];
        if (u < 0x80) {
            f.size = 1;
            f.bytes[0] = std::uint8_t(u);
        } else if (u < 0x800) {
            f.size = 2;
            f.bytes[0] = std::uint8_t(0xC0 | (u >> 6));
            f.bytes[1] = std::uint8_t(0x80 | (u & 0x3F));
        } else {
            f.size = 3;
            f.bytes[0] = std::uint8_t(0xE0 | (u >> 12));
            f.bytes[1] = std::uint8_t(0x80 | ((u >> 6) & 0x3F));
            f.bytes[2] = std::uint8_t(0x80 | (u & 0x3F));
        }
    }
    return forms;
}

constexpr std::array<utf8_form, 256> forms = make_forms();

// The telnet layer reckons the room it needs for 0xFF; UTF-8 never has it,
// so a translated block is as long on the wire with telnet as without.
constexpr bool no_iac_in_forms() {
    for (const utf8_form& f : forms)
        for (std::size_t i = 0; i < f.size; ++i)
            if (f.bytes[i] == 0xFF) return false;
    return true;
}
static_assert(no_iac_in_forms());

void emit(char32_t u, std::vector<std::uint8_t>& out) {
    // Only the characters of bytes 128 up: a typed house (127's glyph) must
    // not arrive as DEL, nor a smiley as Ctrl-A.
    const int b = video::cp437_from_unicode(u);
    if (b >= 0x80) out.push_back(std::uint8_t(b));
}

}  // namespace

void cp437_to_utf8(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < n; ++i) {
        const utf8_form& f = forms[in[i]];
        out.insert(out.end(), f.bytes.begin(), f.bytes.begin() + f.size);
    }
}

std::size_t utf8_fits(const std::uint8_t* in, std::size_t n, std::size_t room) {
    std::size_t used = 0, i = 0;
    for (; i < n; ++i) {
        const std::size_t size = forms[in[i]].size;
        if (used + size > room) break;
        used += size;
    }
    return i;
}

void utf8_decoder::decode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        if (need_ > 0) {
            if (b >= low_ && b <= high_) {
                code_ = (code_ << 6) | (b & 0x3Fu);
                low_ = 0x80;
                high_ = 0xBF;
                if (--need_ == 0) emit(code_, out);
                continue;
            }
            // Cut short: what came of it is dropped, and b is read afresh
            // (an Enter typed after a broken character still arrives).
            need_ = 0;
            low_ = 0x80;
            high_ = 0xBF;
        }
        if (b < 0x80) {
            out.push_back(b);
        } else if (b >= 0xC2 && b <= 0xDF) {
            need_ = 1;
            code_ = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need_ = 2;
            code_ = b & 0x0Fu;
            if (b == 0xE0) low_ = 0xA0;
            if (b == 0xED) high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // Nothing of code page 437 is this far up, but the whole
            // sequence must be read to be dropped.
            need_ = 3;
            code_ = b & 0x07u;
            if (b == 0xF0) low_ = 0x90;
            if (b == 0xF4) high_ = 0x8F;
        }
        // Otherwise a continuation byte with no lead, or a byte UTF-8 never
        // has (C0, C1, F5..FF): dropped.
    }
}

}  // namespace line
