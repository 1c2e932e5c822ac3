// The BIOS keyboard service (INT 16h): a key buffer that the terminal's key
// decoder fills (and that tests fill by hand: a scripted keyboard), the
// key-pressed test and the key read. A key is the word the BIOS returns:
// scan code in the high byte, character in the low byte, 0 for an extended
// key (function keys, arrows, Alt-letters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hw/cpu.h"

namespace bios {

// Keys the buffer holds at most; a key pushed into a full buffer is lost,
// as on the PC (whose buffer holds 15).
constexpr std::size_t key_buffer_size = 128;

constexpr std::uint16_t key_word(std::uint8_t scan, std::uint8_t ch) {
    return std::uint16_t(scan << 8 | ch);
}

// 01h: whether a key is waiting; *key (when given) receives it without
// taking it. Asks the key source for new keys first.
bool key_pressed(std::uint16_t* key = nullptr);
// 00h: takes the next key. With an empty buffer it waits (servicing the
// devices and idling) for a key from the key source; when there is no key
// source, nothing can come and it returns 0 at once.
std::uint16_t read_key();

// Into the buffer: false when it is full.
bool push_key(std::uint16_t key);
bool push_key(std::uint8_t scan, std::uint8_t ch);
// Typed text: each character with the scan code of its key on the PC's US
// keyboard (0 for characters no key types), CR for Enter.
void push_text(std::string_view text);
void clear_keys();
std::size_t keys_waiting();

// The scan code of the key that types ch on the PC's US keyboard (Ctrl
// combinations for 1..31 except the keys of their own, Backspace, Tab,
// Enter, Esc), 0 for a character no key types.
std::uint8_t scan_code_of_char(std::uint8_t ch);

// Where keys come from besides push_key: the terminal's decoder. It is asked
// before every test and read; waiting is true when the caller is about to
// idle for a key (the source may bring the screen up to date then). It
// returns false when it can deliver no more keys at all.
using key_source = bool (*)(bool waiting);
void set_key_source(key_source source);  // nullptr: none

// INT 16h as a register call: 00h/10h read, 01h/11h test (flags bit 6, ZF,
// set when no key is waiting). Anything else leaves the registers as they
// were.
void keyboard_service(cpu::registers& r);

// Power-on state: the buffer empty, no key source.
void reset_keyboard();

}  // namespace bios
