// Byte fixtures: little-endian writes and reads at explicit offsets, on a
// string of file bytes or on the bytes of a record in memory, and the fill
// patterns that fixtures are laid over. Header-only, so that unit tests,
// whole-program tests, fuzz targets and benchmarks all use this one copy.
// A write past the end of its bytes and a read past the end throw
// std::out_of_range: a fixture field that does not fit is a fault of the
// test, never a longer file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test {

namespace bytes_detail {

inline void check_fits(std::size_t size, std::size_t offset, std::size_t width) {
    if (offset > size || width > size - offset) {
        throw std::out_of_range("fixture field at " + std::to_string(offset) + " (" +
                                std::to_string(width) + " bytes) past the end of " +
                                std::to_string(size) + " bytes");
    }
}

inline std::uint8_t byte(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}
inline std::uint8_t byte(std::span<const std::uint8_t> s, std::size_t i) {
    return s[i];
}

template <class Bytes>
std::uint32_t le_at(const Bytes& s, std::size_t offset, std::size_t width) {
    check_fits(s.size(), offset, width);
    std::uint32_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = v << 8 | byte(s, offset + i);
    return v;
}

}  // namespace bytes_detail

// The bytes of a record in memory (a kit record the test sets up by offset).
template <class Record>
std::span<std::uint8_t> bytes_of(Record& rec) {
    return {reinterpret_cast<std::uint8_t*>(&rec), sizeof rec};
}

// Overwrites s at offset with what; s keeps its length.
inline void put(std::string& s, std::size_t offset, std::string_view what) {
    bytes_detail::check_fits(s.size(), offset, what.size());
    s.replace(offset, what.size(), what);
}
inline void put(std::span<std::uint8_t> s, std::size_t offset, std::string_view what) {
    bytes_detail::check_fits(s.size(), offset, what.size());
    std::copy(what.begin(), what.end(), s.begin() + static_cast<std::ptrdiff_t>(offset));
}
inline void put8(std::string& s, std::size_t offset, std::uint8_t value) {
    put(s, offset, std::string(1, static_cast<char>(value)));
}
inline void put16(std::string& s, std::size_t offset, std::uint16_t value) {
    const char b[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    put(s, offset, std::string_view(b, 2));
}
inline void put16(std::span<std::uint8_t> s, std::size_t offset, std::uint16_t value) {
    const char b[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    put(s, offset, std::string_view(b, 2));
}
inline void put32(std::string& s, std::size_t offset, std::uint32_t value) {
    put16(s, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(s, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// The 16- and 32-bit little-endian words at offset, unsigned and signed.
inline std::uint16_t le16_at(std::string_view s, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes_detail::le_at(s, offset, 2));
}
inline std::uint16_t le16_at(std::span<const std::uint8_t> s, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes_detail::le_at(s, offset, 2));
}
inline std::uint32_t le32_at(std::string_view s, std::size_t offset) {
    return bytes_detail::le_at(s, offset, 4);
}
inline std::int16_t le16_signed_at(std::string_view s, std::size_t offset) {
    return static_cast<std::int16_t>(le16_at(s, offset));
}
inline std::int16_t le16_signed_at(std::span<const std::uint8_t> s, std::size_t offset) {
    return static_cast<std::int16_t>(le16_at(s, offset));
}
inline std::int32_t le32_signed_at(std::string_view s, std::size_t offset) {
    return static_cast<std::int32_t>(le32_at(s, offset));
}

// n bytes, byte i = base + (seed + step * i) mod modulus: with a step that
// shares no factor with the modulus, neighbours differ and a shifted field
// shows.
inline std::string ramp(std::size_t n, std::size_t seed, std::size_t step, std::size_t modulus,
                        std::size_t base = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(base + (seed + step * i) % modulus);
    return s;
}

// The fill under most fixtures: byte i = 0x80 + (seed + 7 i) mod 0x70, so no
// byte is a blank or a control character (a trimmed text never ends early)
// and neighbours differ, so a lost or shifted byte shows.
inline std::string pattern(std::size_t n, std::size_t seed) {
    return ramp(n, seed, 7, 0x70, 0x80);
}

// n bytes, byte i = (seed + 7 i) mod 256: every byte value, blanks and
// control characters among them, with neighbours that differ.
inline std::string full_range_pattern(std::size_t n, std::size_t seed) {
    return ramp(n, seed, 7, 0x100);
}

// The byte offsets at which a and b differ, and every offset past the end
// of the shorter one.
inline std::vector<std::size_t> differing_offsets(std::string_view a, std::string_view b) {
    std::vector<std::size_t> out;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) out.push_back(i);
    }
    for (std::size_t i = common; i < std::max(a.size(), b.size()); ++i) out.push_back(i);
    return out;
}

}  // namespace test
