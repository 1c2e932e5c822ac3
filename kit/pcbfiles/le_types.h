// Field types for PCBoard's fixed-layout records: little-endian integers kept
// as plain byte arrays (no alignment, so a packed record mirrors the file byte
// for byte on any host), and the fixed-width, space-padded text fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// A little-endian integer of sizeof(T) bytes inside a record.
template <typename T>
struct le_int {
    static_assert(std::is_integral_v<T>, "an integer field");
    using unsigned_type = std::make_unsigned_t<T>;

    std::uint8_t bytes[sizeof(T)];

    constexpr T get() const {
        unsigned_type v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;) {
            v = static_cast<unsigned_type>((v << 8) | bytes[i]);
        }
        return static_cast<T>(v);
    }
    constexpr void set(T value) {
        auto v = static_cast<unsigned_type>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes[i] = static_cast<std::uint8_t>(v & 0xFF);
            v = static_cast<unsigned_type>(v >> 8);
        }
    }
};

using le16 = le_int<std::uint16_t>;
using le16s = le_int<std::int16_t>;
using le32 = le_int<std::uint32_t>;
using le32s = le_int<std::int32_t>;

static_assert(sizeof(le16) == 2 && alignof(le16) == 1);
static_assert(sizeof(le16s) == 2 && alignof(le16s) == 1);
static_assert(sizeof(le32) == 4 && alignof(le32) == 1);
static_assert(sizeof(le32s) == 4 && alignof(le32s) == 1);
static_assert(std::is_trivially_copyable_v<le32s> && std::is_standard_layout_v<le32s>);

// The whole width of a text field, padding included.
template <std::size_t N>
constexpr std::string_view field_text(const char (&field)[N]) {
    return std::string_view(field, N);
}
// The field without its trailing blanks and control characters (codes 32 or
// less), as PCBoard pads its names.
template <std::size_t N>
constexpr std::string_view field_trimmed(const char (&field)[N]) {
    std::size_t n = N;
    while (n > 0 && static_cast<std::uint8_t>(field[n - 1]) <= 32) --n;
    return std::string_view(field, n);
}
// Stores text left-aligned, cut to the width and padded with spaces.
template <std::size_t N>
constexpr void set_field(char (&field)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}
