// The run-time library's 6-byte real: byte 0 the exponent (0 = the value 0,
// else the value is (-1)^s * 2^(e-129) * 1.f), bytes 1..5 a 39-bit fraction
// with the sign in bit 7 of byte 5. Every arithmetic result is rounded to the
// 40-bit mantissa; results out of range are run-time errors as the old
// run-time raised them. The arithmetic is in real48.cpp, the text
// conversions below in real48_text.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class real48 {
  public:
    constexpr real48() = default;

    // The exact 6-byte layout.
    static real48 from_bytes(const std::uint8_t* six);
    void to_bytes(std::uint8_t* six) const;
    const std::array<std::uint8_t, 6>& bytes() const { return b_; }

    // Exact: every 32-bit integer fits the 40-bit mantissa.
    static real48 from_long(std::int32_t v);
    // Rounded to nearest (ties to even) to 40 bits; beyond the range is
    // run-time error 205, below it gives 0.
    static real48 from_double(double v);
    // Exact: every 6-byte real is a double.
    double to_double() const;

    bool is_zero() const { return b_[0] == 0; }
    bool is_negative() const { return b_[0] != 0 && (b_[5] & 0x80) != 0; }

    // Toward zero / to nearest with halves away from zero; outside the signed
    // 32-bit range: run-time error 207.
    std::int32_t trunc() const;
    std::int32_t round() const;
    real48 int_part() const;  // toward zero, as a real
    real48 frac_part() const;
    real48 abs() const;
    real48 operator-() const;

    // Exact result rounded to nearest, ties to even. Overflow: run-time error
    // 205; division by zero: 200; underflow: 0.
    friend real48 operator+(real48 a, real48 b);
    friend real48 operator-(real48 a, real48 b);
    friend real48 operator*(real48 a, real48 b);
    friend real48 operator/(real48 a, real48 b);
    real48& operator+=(real48 o) { return *this = *this + o; }
    real48& operator-=(real48 o) { return *this = *this - o; }
    real48& operator*=(real48 o) { return *this = *this * o; }
    real48& operator/=(real48 o) { return *this = *this / o; }

    // Exact comparisons; +0 and -0 are equal.
    friend bool operator==(real48 a, real48 b);
    friend bool operator<(real48 a, real48 b);
    friend bool operator!=(real48 a, real48 b) { return !(a == b); }
    friend bool operator>(real48 a, real48 b) { return b < a; }
    friend bool operator<=(real48 a, real48 b) { return !(b < a); }
    friend bool operator>=(real48 a, real48 b) { return !(a < b); }

    // For exact work on the value (the text conversions): its sign, its
    // exponent byte (0: the value 0) and its 40-bit mantissa with the hidden
    // bit, so that the value is (-1)^neg * m * 2^(e - mantissa_scale).
    struct unpacked {
        bool neg = false;
        int e = 0;
        std::uint64_t m = 0;
    };
    static constexpr int mantissa_scale = 129 + 39;
    unpacked unpack() const;
    // m * 2^e2 rounded once to the 40-bit mantissa, ties to even. When bits
    // were lost before, bit 0 of m stands for them (m then has at least 42
    // significant bits), so that a value just off a tie is never taken for
    // the tie. False when the result is beyond the largest real; a result
    // below the smallest is 0.
    static bool from_scaled(bool neg, int e2, std::uint64_t m, real48& out);

  private:
    std::array<std::uint8_t, 6> b_{};
};

// The run-time's real-to-text conversion. With decimals >= 0: fixed point with
// that many decimals, rounded half away from zero from the exact value, right-
// aligned in at least width characters. With decimals < 0: the scientific form
// " 1.2345678900E+00" (17 characters by default width 17; fewer digits for a
// smaller width, at least one), right-aligned in width.
std::string real_to_text(real48 r, int width, int decimals);

// The run-time's text-to-real conversion: optional sign, digits, optional
// fraction and exponent, nothing else (no blanks). Returns 0 on success, else
// the 1-based position of the first character that could not be taken (and
// the length + 1 when the text ended too early); r is 0 on failure.
int real_from_text(std::string_view text, real48& r);
