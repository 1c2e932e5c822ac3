// The ",utf8" option of a far end: the door speaks code page 437, a caller's
// terminal may speak UTF-8. The door's bytes from 128 up leave as the UTF-8
// of the characters the PC draws for them (box drawing, blocks, accented
// letters); ASCII and the control codes, and so every ANSI sequence, pass as
// they are. What the caller types is read back into code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace line {

// Appends the n code page 437 bytes as UTF-8.
void cp437_to_utf8(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out);

// How many of the n bytes fit in room bytes once in UTF-8.
std::size_t utf8_fits(const std::uint8_t* in, std::size_t n, std::size_t room);

// The caller's UTF-8, as the code page 437 bytes the door reads. A character
// that code page 437 has no byte for (a euro sign, an emoji) is dropped, not
// turned into a '?' that a prompt would take for a command; so is every byte
// of a sequence that is not UTF-8 (a stray continuation byte, an overlong
// form, a lead byte cut short by the next character). A sequence split
// between two reads is put together: the few bytes of it that came first are
// all the decoder holds.
class utf8_decoder {
  public:
    // Appends to out what the n bytes complete.
    void decode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out);
    // Whether a sequence has begun and not ended.
    bool in_sequence() const { return need_ != 0; }

  private:
    char32_t code_ = 0;
    int need_ = 0;  // continuation bytes still to come
    // The range the next continuation byte must be in: narrower after E0,
    // ED, F0 and F4, which keeps out overlong forms, surrogates and
    // characters past U+10FFFF.
    std::uint8_t low_ = 0x80, high_ = 0xBF;
};

}  // namespace line
