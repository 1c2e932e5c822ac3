/*
 * Queues key words first in, first out, and answers the register call from that queue. Keys enter
 * through push_key, called directly, by push_text or by whatever the installed source runs when
 * asked. Testing and reading both poll the source first and then look at the queue; a test leaves
 * the front key in place, a read removes it. The queue and the source pointer are one shared
 * static state, so a source has to be installed again after a reset.
 */
#include "platform/bios/bios_keyboard.h"

#include <array>
#include <deque>

#include "platform/bios/bios_timer.h"
#include "platform/host/clock.h"
#include "platform/rt/wipe.h"

namespace bios {

namespace {

// The keyboard's state: the keys typed and not yet read, and where new ones
// come from.
struct keyboard_state {
    // Oldest key at the front. Only push_key adds to it, which keeps the size at key_buffer_size
    // or less.
    std::deque<std::uint16_t> buffer;
    key_source source = nullptr;
};
keyboard_state keyboard;

// The PC's US keyboard: the scan code of the key that types each ASCII
// character (shifted characters share their key's code, Ctrl-letters the
// letter's).
constexpr std::array<std::uint8_t, 128> scan_codes = [] {
    std::array<std::uint8_t, 128> t{};
    constexpr const char* letters = "abcdefghijklmnopqrstuvwxyz";
    constexpr std::uint8_t letter_scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) {
        // One code fills three entries: for i = 2, 0x2E goes to 'c' (99), 'C' (67) and Ctrl-C (3).
        const std::uint8_t s = letter_scans[i];
        t[std::size_t(letters[i])] = s;
        t[std::size_t(letters[i] - 'a' + 'A')] = s;
        t[std::size_t(i + 1)] = s;  // Ctrl-A .. Ctrl-Z
    }
    struct pair {
        char ch;
        std::uint8_t scan;
    };
    constexpr pair others[] = {{'1', 0x02},
                               {'!', 0x02},
                               {'2', 0x03},
                               {'@', 0x03},
                               {'3', 0x04},
                               {'#', 0x04},
                               {'4', 0x05},
                               {'$', 0x05},
                               {'5', 0x06},
                               {'%', 0x06},
                               {'6', 0x07},
                               {'^', 0x07},
                               {'7', 0x08},
                               {'&', 0x08},
                               {'8', 0x09},
                               {'*', 0x09},
                               {'9', 0x0A},
                               {'(', 0x0A},
                               {'0', 0x0B},
                               {')', 0x0B},
                               {'-', 0x0C},
                               {'_', 0x0C},
                               {'=', 0x0D},
                               {'+', 0x0D},
                               {'[', 0x1A},
                               {'{', 0x1A},
                               {']', 0x1B},
                               {'}', 0x1B},
                               {';', 0x27},
                               {':', 0x27},
                               {'\'', 0x28},
                               {'"', 0x28},
                               {'`', 0x29},
                               {'~', 0x29},
                               {'\\', 0x2B},
                               {'|', 0x2B},
                               {',', 0x33},
                               {'<', 0x33},
                               {'.', 0x34},
                               {'>', 0x34},
                               {'/', 0x35},
                               {'?', 0x35},
                               {' ', 0x39},
                               // Keys of their own among the control characters.
                               {8, 0x0E},
                               {9, 0x0F},
                               {10, 0x1C},
                               {13, 0x1C},
                               {27, 0x01},
                               {127, 0x0E},
                               // Ctrl with \ ] 6 -
                               {28, 0x2B},
                               {29, 0x1B},
                               {30, 0x07},
                               {31, 0x0C}};
    // This has to run after the letter loop, because it overwrites some of the Ctrl-letter
    // entries: 8 holds 0x23 from 'h' until it becomes 0x0E here. Entries that neither step sets,
    // such as 0, stay 0.
    for (const pair& p : others) t[std::size_t(p.ch)] = p.scan;
    return t;
}();

// The source's answer: whether it can still deliver keys.
bool ask_source(bool waiting) {
    return keyboard.source != nullptr && keyboard.source(waiting);
}

}  // namespace

std::uint8_t scan_code_of_char(std::uint8_t ch) {
    return ch < 128 ? scan_codes[ch] : 0;
}

bool key_pressed(std::uint16_t* key) {
    // The answer is ignored because keys already queued still count when the source has ended.
    ask_source(false);
    if (keyboard.buffer.empty()) return false;
    if (key != nullptr) *key = keyboard.buffer.front();
    return true;
}

std::uint16_t read_key() {
    for (;;) {
        // The answer is kept but acted on only after the buffer check, so keys queued before the
        // source ended are still handed out. A source that returns false ends the wait with 0 just
        // as a null one does.
        const bool live = ask_source(false);
        if (!keyboard.buffer.empty()) break;
        if (!live) return 0;
        // The source may queue a key during this call, hence the second look at the buffer before
        // idling. Its answer can be dropped, since the next pass asks again.
        ask_source(true);
        if (!keyboard.buffer.empty()) break;
        cpu::safe_point();
        // ms_to_next_tick gives at most 55, so the source is polled again about once a tick even
        // if nothing ends the idle early.
        host::current_clock().idle(ms_to_next_tick());
    }
    const std::uint16_t k = keyboard.buffer.front();
    // A key read is not kept where it waited (it may be part of a password).
    rt::wipe(&keyboard.buffer.front(), sizeof k);
    keyboard.buffer.pop_front();
    return k;
}

bool push_key(std::uint16_t key) {
    if (keyboard.buffer.size() >= key_buffer_size) return false;
    keyboard.buffer.push_back(key);
    return true;
}

bool push_key(std::uint8_t scan, std::uint8_t ch) {
    return push_key(key_word(scan, ch));
}

// Stops at nothing: once the buffer is full, the remaining characters are dropped without notice.
// 'A' is queued as 0x1E41; a byte of 128 or more gets scan code 0.
void push_text(std::string_view text) {
    for (char c : text) {
        const std::uint8_t ch = std::uint8_t(c);
        push_key(scan_code_of_char(ch), ch);
    }
}

void clear_keys() {
    keyboard.buffer.clear();
}

// Counts without asking the source, so release_time_slice can compare the count before and after
// its safe point.
std::size_t keys_waiting() {
    return keyboard.buffer.size();
}

void set_key_source(key_source s) {
    keyboard.source = s;
}

void reset_keyboard() {
    keyboard = {};
}

void keyboard_service(cpu::registers& r) {
    constexpr std::uint16_t zero_flag = 0x40;
    switch (r.ax >> 8) {
        case 0x00:
        case 0x10:
            // Blocks inside the call until a key comes or the source can give none; the flags are
            // not touched.
            r.ax = read_key();
            break;
        case 0x01:
        case 0x11: {
            std::uint16_t k = 0;
            if (key_pressed(&k)) {
                r.ax = k;
                r.flags &= std::uint16_t(~zero_flag);
            } else {
                // AX keeps the caller's value here, so only the flag tells that no key was found.
                r.flags |= zero_flag;
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace bios
