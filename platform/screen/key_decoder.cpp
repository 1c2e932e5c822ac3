/*
 * Turns terminal input into key words of the BIOS kind, a scan code paired with a character byte.
 * Characters go through feed_char, a small state machine that holds back an ESC until the next
 * character or the passing of time shows what it meant; keys that curses has already decoded go
 * through feed_curses_code. The free functions are stateless translations in which 0 means no key,
 * and emit drops that 0, so it never reaches the queue. Finished keys wait in out_ until take
 * collects them. The feeding calls and tick must all use the same millisecond clock, because
 * expire compares their times with since_.
 */
#include "platform/screen/key_decoder.h"

// The curses macros (erase, clear, move, ...) would rewrite member calls.
#define NCURSES_NOMACROS
#include <curses.h>

#include <array>

#include "platform/bios/bios_keyboard.h"
#include "platform/screen/cp437.h"

namespace video {

namespace {

using bios::key_word;

// Cursor and editing keys have a zero character byte and are told apart by scan code alone;
// Backspace, Enter and Esc below carry their control character too.
constexpr std::uint16_t key_up = key_word(0x48, 0);
constexpr std::uint16_t key_down = key_word(0x50, 0);
constexpr std::uint16_t key_left = key_word(0x4B, 0);
constexpr std::uint16_t key_right = key_word(0x4D, 0);
constexpr std::uint16_t key_home = key_word(0x47, 0);
constexpr std::uint16_t key_end = key_word(0x4F, 0);
constexpr std::uint16_t key_pgup = key_word(0x49, 0);
constexpr std::uint16_t key_pgdn = key_word(0x51, 0);
constexpr std::uint16_t key_ins = key_word(0x52, 0);
constexpr std::uint16_t key_del = key_word(0x53, 0);
constexpr std::uint16_t key_centre = key_word(0x4C, 0);
constexpr std::uint16_t key_backspace = key_word(0x0E, 0x08);
constexpr std::uint16_t key_enter = key_word(0x1C, 0x0D);
constexpr std::uint16_t key_back_tab = key_word(0x0F, 0);
constexpr std::uint16_t key_esc = key_word(0x01, 0x1B);

// The editing keys of the "[n~" sequences, by n.
std::uint16_t tilde_key(int n, int modifier) {
    // The numbering skips 16 and 22, so each run of cases subtracts its own offset: 15 is F5 (15 -
    // 10) and 17 is F6 (17 - 11).
    switch (n) {
        case 1:
        case 7:
            return key_home;
        case 2:
            return key_ins;
        case 3:
            return key_del;
        case 4:
        case 8:
            return key_end;
        case 5:
            return key_pgup;
        case 6:
            return key_pgdn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return function_key(n - 10, modifier);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return function_key(n - 11, modifier);
        // rxvt and the Linux console: 23 and 24 are Shift-F1 and Shift-F2, and
        // Shift-F3..F10 follow with the gaps of the function-key numbering.
        case 23:
        case 24:
        case 25:
        case 26:
            // The shift is implied by the number here, so the modifier parameter is ignored: 25
            // gives Shift-F3, and 34 further down gives Shift-F10.
            return function_key(n - 22, 1);
        case 28:
        case 29:
            return function_key(n - 23, 1);
        case 31:
        case 32:
        case 33:
        case 34:
            return function_key(n - 24, 1);
        default:
            return 0;
    }
}

// The modifier of an xterm parameter (2 Shift, 3 Alt, 5 Ctrl, combinations
// above): as function_key counts it, Ctrl before Alt before Shift.
int modifier_of(int p) {
    if (p < 2) return 0;
    // Less one, the parameter is a bit set: 1 Shift, 2 Alt, 4 Ctrl. Parameter 6 gives 5, Ctrl with
    // Shift, which comes back as 2 for Ctrl.
    const int bits = p - 1;
    if (bits & 4) return 2;
    if (bits & 2) return 3;
    if (bits & 1) return 1;
    return 0;
}

// Shared by the "O" and "[" forms. Only the function keys P to S use the modifier; a cursor key
// with Shift or Ctrl gives the same word as the plain key.
std::uint16_t letter_key(char final_byte, int modifier) {
    switch (final_byte) {
        case 'A':
            return key_up;
        case 'B':
            return key_down;
        case 'C':
            return key_right;
        case 'D':
            return key_left;
        case 'E':
            return key_centre;
        case 'H':
            return key_home;
        case 'F':
            return key_end;
        case 'Z':
            return key_back_tab;
        case 'M':
            return key_enter;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return function_key(final_byte - 'P' + 1, modifier);
        default:
            return 0;
    }
}

}  // namespace

// The modifier is 0 for none, 1 Shift, 2 Ctrl, 3 Alt, and indexes the base tables, so the range
// test must come first. F1 to F10 run on from one base, while F11 and F12 have a separate block:
// Ctrl-F3 is 0x5E + 2 = 0x60, and plain F12 is 0x85 + 1 = 0x86.
std::uint16_t function_key(int n, int modifier) {
    if (n < 1 || n > 12 || modifier < 0 || modifier > 3) return 0;
    if (n <= 10) {
        constexpr std::uint8_t base[4] = {0x3B, 0x54, 0x5E, 0x68};
        return key_word(std::uint8_t(base[modifier] + n - 1), 0);
    }
    constexpr std::uint8_t base11[4] = {0x85, 0x87, 0x89, 0x8B};
    return key_word(std::uint8_t(base11[modifier] + n - 11), 0);
}

std::uint16_t key_of_char(char32_t c) {
    // DEL is tested before the ASCII range, since it is below 0x80 and would otherwise go out as
    // character 7Fh instead of Backspace.
    if (c == 0x7F) return key_backspace;
    if (c < 0x80) return key_word(bios::scan_code_of_char(std::uint8_t(c)), std::uint8_t(c));
    // A character found only in code page 437 has no scan code to give, so that byte is 0; one the
    // code page lacks gives no key.
    const int b = cp437_from_unicode(c);
    return b < 0 ? 0 : key_word(0, std::uint8_t(b));
}

// Alt combinations have a zero character byte, so the scan code must identify them. Digits have
// codes of their own: '1' is 0x78 and '9' is 0x80, with '0' following at 0x81. A result of 0 tells
// feed_char to treat the ESC and the character as two separate keys.
std::uint16_t alt_key_of_char(char32_t c) {
    if (c >= 'a' && c <= 'z') return key_word(bios::scan_code_of_char(std::uint8_t(c)), 0);
    if (c >= 'A' && c <= 'Z') return key_word(bios::scan_code_of_char(std::uint8_t(c)), 0);
    if (c >= '1' && c <= '9') return key_word(std::uint8_t(0x78 + (c - '1')), 0);
    switch (c) {
        case '0':
            return key_word(0x81, 0);
        case '-':
            return key_word(0x82, 0);
        case '=':
            return key_word(0x83, 0);
        case '[':
        case ']':
        case ';':
        case '\'':
        case '`':
        case '\\':
        case ',':
        case '.':
        case '/':
            return key_word(bios::scan_code_of_char(std::uint8_t(c)), 0);
        case 13:
            return key_word(0x1C, 0);
        case 8:
        case 0x7F:
            return key_word(0x0E, 0);
        case 9:
            return key_word(0xA5, 0);
        case 27:
            return key_word(0x01, 0);
        default:
            return 0;
    }
}

std::uint16_t key_of_curses_code(int code, bool linux_console) {
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        const int n = code - KEY_F0;
        // This test must precede the xterm numbering, which would read the same codes differently:
        // code 13 is Shift-F3 on the Linux console but Shift-F1 elsewhere.
        if (linux_console && n >= 11 && n <= 20) return function_key(n - 10, 1);
        // The xterm numbering: 13..24 Shift, 25..36 Ctrl, 49..60 Alt.
        if (n <= 12) return function_key(n, 0);
        if (n <= 24) return function_key(n - 12, 1);
        if (n <= 36) return function_key(n - 24, 2);
        if (n >= 49 && n <= 60) return function_key(n - 48, 3);
        return 0;
    }
    // Shifted cursor and editing keys give the plain key's word; curses reports Shift-Up and
    // Shift-Down as KEY_SR and KEY_SF.
    switch (code) {
        case KEY_UP:
        case KEY_SR:
            return key_up;
        case KEY_DOWN:
        case KEY_SF:
            return key_down;
        case KEY_LEFT:
        case KEY_SLEFT:
            return key_left;
        case KEY_RIGHT:
        case KEY_SRIGHT:
            return key_right;
        case KEY_HOME:
        case KEY_SHOME:
        case KEY_A1:
            return key_home;
        case KEY_END:
        case KEY_SEND:
        case KEY_C1:
            return key_end;
        case KEY_PPAGE:
        case KEY_SPREVIOUS:
        case KEY_A3:
            return key_pgup;
        case KEY_NPAGE:
        case KEY_SNEXT:
        case KEY_C3:
            return key_pgdn;
        case KEY_IC:
        case KEY_SIC:
            return key_ins;
        case KEY_DC:
        case KEY_SDC:
            return key_del;
        case KEY_B2:
            return key_centre;
        case KEY_BACKSPACE:
            return key_backspace;
        case KEY_ENTER:
            return key_enter;
        case KEY_BTAB:
            return key_back_tab;
        default:
            return 0;
    }
}

// Takes the sequence without its leading ESC. For example "[1;5P" has parameters 1 and 5 and final
// byte P: 5 becomes modifier 2, and the result is Ctrl-F1, scan code 0x5E.
std::uint16_t key_of_escape_sequence(std::string_view seq) {
    if (seq.size() == 2 && seq[0] == 'O') return letter_key(seq[1], 0);
    // The Linux console's F1..F5.
    if (seq.size() == 3 && seq[0] == '[' && seq[1] == '[') {
        if (seq[2] >= 'A' && seq[2] <= 'E') return function_key(seq[2] - 'A' + 1, 0);
        return 0;
    }
    if (seq.size() < 2 || seq[0] != '[') return 0;
    // "[" parameters (digits and ';') final byte.
    std::array<int, 2> params{0, 0};
    std::size_t count = 0;
    bool digits = false;
    for (std::size_t i = 1; i + 1 < seq.size(); ++i) {
        const char ch = seq[i];
        if (ch >= '0' && ch <= '9') {
            // Further parameters are passed over without being stored, and a value stops growing
            // once it reaches 1000, so it stays at 9999 or below and a long run of digits cannot
            // overflow.
            if (count < params.size() && params[count] < 1000)
                params[count] = params[count] * 10 + (ch - '0');
            digits = true;
        } else if (ch == ';') {
            ++count;
        } else {
            return 0;
        }
    }
    // No digits and no ';' means no parameters at all, which keeps "[A" apart from "[1A"; a lone
    // ';' counts as two, both zero.
    const std::size_t given = digits || count ? count + 1 : 0;
    const char final_byte = seq.back();
    const int modifier = given >= 2 ? modifier_of(params[1]) : 0;
    if (final_byte == '~') return given >= 1 ? tilde_key(params[0], modifier) : 0;
    // "[A" or "[1;2A": a parameter before the modifier is 1 or absent.
    if (given >= 1 && params[0] > 1) return 0;
    return letter_key(final_byte, modifier);
}

void key_decoder::emit(std::uint16_t key) {
    if (key != 0) out_.push_back(key);
}

std::vector<std::uint16_t> key_decoder::take() {
    std::vector<std::uint16_t> keys;
    keys.swap(out_);
    return keys;
}

// An ESC only changes the state and emits nothing. The caller must then set since_, or the waiting
// time would be measured from an older ESC.
void key_decoder::ground_char(char32_t c) {
    if (c == 27) {
        state_ = state::escape;
        return;
    }
    // With meta_bit_ set, the high bit stands for Alt: 0xE1 becomes 0x61, Alt-A. Where no such Alt
    // key exists, the character is translated as it is.
    if (meta_bit_ && c >= 0x80 && c <= 0xFF) {
        const std::uint16_t alt = alt_key_of_char(c & 0x7F);
        if (alt != 0) {
            emit(alt);
            return;
        }
    }
    emit(key_of_char(c));
}

// The window runs from the ESC and is not renewed by later characters, so a whole sequence has to
// arrive within it. Input exactly at the limit still counts as in time.
void key_decoder::expire(std::int64_t now_ms) {
    if (state_ == state::ground || now_ms - since_ <= escape_window_ms) return;
    if (state_ == state::escape) {
        emit(key_esc);
    } else if (seq_.size() == 1) {
        // ESC [ or ESC O with nothing after it: Alt with that key.
        emit(alt_key_of_char(char32_t(std::uint8_t(seq_[0]))));
    }
    // A longer sequence cut short is nothing anyone typed: it is dropped.
    state_ = state::ground;
    seq_.clear();
}

void key_decoder::feed_char(char32_t c, std::int64_t now_ms) {
    // Must run before the character is looked at, otherwise Esc followed much later by 'a' would
    // become Alt-A.
    expire(now_ms);
    switch (state_) {
        case state::ground:
            ground_char(c);
            if (state_ == state::escape) since_ = now_ms;
            return;
        case state::escape:
            if (c == '[' || c == 'O') {
                state_ = state::sequence;
                seq_.assign(1, char(c));
                return;
            }
            if (c == 27) {
                // ESC ESC: the first was the Esc key, the second may start more.
                emit(key_esc);
                since_ = now_ms;
                return;
            }
            state_ = state::ground;
            if (const std::uint16_t alt = alt_key_of_char(c); alt != 0) {
                emit(alt);
            } else {
                // No Alt key fits this character, so both are kept, in typing order: the Esc key
                // first, then the character.
                emit(key_esc);
                ground_char(c);
                if (state_ == state::escape) since_ = now_ms;
            }
            return;
        case state::sequence:
            break;
    }
    if (c < 0x20 || c > 0x7E) {
        // Not part of a sequence: the sequence is given up, the character stands.
        state_ = state::ground;
        seq_.clear();
        ground_char(c);
        if (state_ == state::escape) since_ = now_ms;
        return;
    }
    seq_ += char(c);
    bool complete = false;
    // An "O" sequence has exactly one character after it. "[[" has to wait for a third, although
    // '[' is itself in the range that ends other sequences. Those end at the first character from
    // 0x40 up; digits and ';' lie below that, so "[1;5P" completes at P.
    if (seq_[0] == 'O') {
        complete = seq_.size() == 2;
    } else if (seq_ == "[[") {
        complete = false;
    } else if (seq_.size() == 3 && seq_[1] == '[') {
        complete = true;
    } else {
        complete = seq_.size() >= 2 && c >= 0x40;
    }
    if (complete) {
        emit(key_of_escape_sequence(seq_));
        state_ = state::ground;
        seq_.clear();
    } else if (seq_.size() > 16) {
        state_ = state::ground;
        seq_.clear();
    }
}

// Curses has consumed the key's own bytes, so a pending ESC or partial sequence still within its
// window is discarded; one already past it is settled first by expire.
void key_decoder::feed_curses_code(int code, std::int64_t now_ms) {
    expire(now_ms);
    // ESC before a key that the terminal description decoded is Alt with that
    // key; the PC has no Alt for most of them, so the key comes plain.
    state_ = state::ground;
    seq_.clear();
    emit(key_of_curses_code(code, linux_console_));
}

// Needs calling while no input arrives: without it, a lone Esc would stay pending until the next
// key.
void key_decoder::tick(std::int64_t now_ms) {
    expire(now_ms);
}

}  // namespace video
