// Turns what the sysop's terminal sends into the PC's keys: ncurses key codes,
// characters, the escape sequences that the terminal description does not
// name, and Alt combinations (ESC followed at once by a key, or the meta bit).
// A key is the BIOS key word: scan code in the high byte, character in the low
// byte (0 for an extended key). These are pure decisions, apart from the
// small state of an escape sequence that is still coming in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace video {

// Function key n (1..12) with a modifier: 0 none, 1 Shift, 2 Ctrl, 3 Alt.
// 0 for anything else.
std::uint16_t function_key(int n, int modifier);

// An ordinary character typed on the terminal: the code page 437 byte with
// the scan code of its PC key (DEL, which terminals send for Backspace, is
// Backspace); characters that code page 437 lacks give 0.
std::uint16_t key_of_char(char32_t c);
// Alt with a character: letters, digits, - and =, and the punctuation keys
// of the enhanced keyboard, Enter, Backspace, Tab and Esc; 0 for the rest.
std::uint16_t alt_key_of_char(char32_t c);

// An ncurses key code (KEY_F(1), KEY_UP, ...): its PC key, 0 for codes
// without one. The Linux console's description names Shift-F1..F10 as F11 to
// F20, so those are read that way there.
std::uint16_t key_of_curses_code(int code, bool linux_console);

// The bytes after ESC of an escape sequence ("[A", "OP", "[1;2P", "[15~"):
// its PC key, 0 for a sequence without one. Cursor keys drop their modifier;
// function keys keep Shift, Ctrl and Alt.
std::uint16_t key_of_escape_sequence(std::string_view seq);

class key_decoder {
  public:
    // How soon a key must follow ESC to make an Alt combination.
    static constexpr int escape_window_ms = 50;

    // meta_bit: characters with the top bit set are Alt combinations of the
    // character below (a terminal whose meta key sets the eighth bit; only
    // where the terminal does not send UTF-8).
    explicit key_decoder(bool linux_console = false, bool meta_bit = false)
        : linux_console_(linux_console), meta_bit_(meta_bit) {}

    void feed_char(char32_t c, std::int64_t now_ms);
    void feed_curses_code(int code, std::int64_t now_ms);
    // Time passes: a lone ESC that waited longer than the window is the Esc key.
    void tick(std::int64_t now_ms);
    // An ESC or a sequence is still waiting for what follows.
    bool waiting() const { return state_ != state::ground; }
    // The keys decoded since the last take, in order.
    std::vector<std::uint16_t> take();

  private:
    enum class state { ground, escape, sequence };

    void emit(std::uint16_t key);
    void ground_char(char32_t c);
    void expire(std::int64_t now_ms);

    bool linux_console_;
    bool meta_bit_;
    state state_ = state::ground;
    std::string seq_;
    std::int64_t since_ = 0;
    std::vector<std::uint16_t> out_;
};

}  // namespace video
