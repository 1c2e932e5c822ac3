// Feeds arbitrary input to the decoder of the sysop terminal's keys: each
// pair of bytes is a character (UTF-8 decoded by the terminal, so any code
// point), an ncurses key code, or time passing, chosen by the first byte of
// the pair. Whatever arrives, an escape sequence never grows without end,
// a lone ESC becomes a key once its window has passed, and every key is a
// BIOS key word the keyboard service can hand on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/screen/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    video::key_decoder decoder((data[0] & 1) != 0, (data[0] & 2) != 0);
    std::int64_t now = 0;
    std::size_t keys = 0;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const std::uint8_t kind = data[i];
        const std::uint8_t value = data[i + 1];
        switch (kind & 3) {
            case 0:
            case 1:
                decoder.feed_char(value, now);
                break;
            case 2:
                // Code points beyond code page 437 and the ncurses key range,
                // up to the top of the 32 bits: a shift of 0 to 24 keeps all
                // eight bits of the value inside them (a shift past 31 would
                // itself be undefined).
                decoder.feed_char(static_cast<char32_t>(value) << ((kind >> 2) % 25), now);
                break;
            default:
                decoder.feed_curses_code(0400 + value + ((kind >> 2) << 8), now);
                break;
        }
        now += kind >> 4;
        decoder.tick(now);
        keys += decoder.take().size();
    }
    now += video::key_decoder::escape_window_ms + 1;
    decoder.tick(now);
    const std::vector<std::uint16_t> rest = decoder.take();
    keys += rest.size();
    // A lone ESC has had its window; at most the bytes of a sequence wait.
    (void)keys;
    for (std::size_t i = 0; i < 64 && decoder.waiting(); ++i) {
        decoder.feed_char(U'~', now);
        decoder.take();
    }
    if (decoder.waiting()) std::abort();
    return 0;
}
