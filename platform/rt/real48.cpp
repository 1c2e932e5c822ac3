// The 6-byte real. Arithmetic works on the 40-bit mantissa (the hidden bit made
// visible) in 64-bit integers: the exact result, or a value whose lowest bit is
// a "sticky" bit standing for everything that was shifted out, is rounded once
// to 40 bits. No step goes through the host's floating point, and no step needs
// a 128-bit integer, so the 32-bit build gives the same bits as the 64-bit one.
// The text conversions (real48_text.cpp) work on exact big integers.
#include "platform/rt/real48.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/rt/system.h"

namespace {

constexpr std::uint64_t hidden_bit = std::uint64_t{1} << 39;
constexpr std::uint64_t fraction_mask = hidden_bit - 1;
constexpr int mantissa_scale = real48::mantissa_scale;

constexpr int error_division_by_zero = 200;
constexpr int error_overflow = 205;
constexpr int error_invalid = 207;

using unpacked = real48::unpacked;

unpacked unpack(const real48& r) {
    const auto& b = r.bytes();
    unpacked u;
    if (b[0] == 0) return u;
    u.e = b[0];
    u.neg = (b[5] & 0x80) != 0;
    std::uint64_t f = 0;
    for (int i = 5; i >= 1; --i) f = (f << 8) | b[i];
    u.m = (f & fraction_mask) | hidden_bit;
    return u;
}

real48 make(bool neg, int e, std::uint64_t m) {
    std::uint8_t six[6] = {};
    six[0] = static_cast<std::uint8_t>(e);
    std::uint64_t f = m & fraction_mask;
    for (int i = 1; i <= 5; ++i) {
        six[i] = static_cast<std::uint8_t>(f & 0xFF);
        f >>= 8;
    }
    if (neg) six[5] |= 0x80;
    return real48::from_bytes(six);
}

// Rounds m * 2^e2 to 40 bits (see real48::from_scaled).
bool round_pack(bool neg, int e2, std::uint64_t m, real48& out) {
    out = real48{};
    if (m == 0) return true;
    int top = 63 - std::countl_zero(m);
    std::uint64_t mant;
    if (top > 39) {
        const int shift = top - 39;
        const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        mant = m >> shift;
        if (rest > half || (rest == half && (mant & 1) != 0)) ++mant;
        if (mant == hidden_bit << 1) {
            mant >>= 1;
            ++top;
        }
    } else {
        mant = m << (39 - top);
    }
    const int e = top + e2 + 129;
    if (e > 255) return false;
    if (e >= 1) out = make(neg, e, mant);
    return true;
}

real48 round_or_overflow(bool neg, int e2, std::uint64_t m) {
    real48 r;
    if (!round_pack(neg, e2, m, r)) rt::run_error(error_overflow);
    return r;
}

// Shifts right by n (any n >= 0), folding what falls out into bit 0.
std::uint64_t shift_right_sticky(std::uint64_t v, int n) {
    if (n == 0) return v;
    if (n >= 64) return v != 0 ? 1 : 0;
    const bool lost = (v & ((std::uint64_t{1} << n) - 1)) != 0;
    return (v >> n) | (lost ? 1 : 0);
}

int compare_magnitude(const unpacked& a, const unpacked& b) {
    if (a.e != b.e) return a.e < b.e ? -1 : 1;
    if (a.m != b.m) return a.m < b.m ? -1 : 1;
    return 0;
}

// Sign-aware three-way comparison; zeros of either sign are equal.
int compare(const real48& x, const real48& y) {
    const unpacked a = unpack(x);
    const unpacked b = unpack(y);
    if (a.e == 0 && b.e == 0) return 0;
    if (a.e == 0) return b.neg ? 1 : -1;
    if (b.e == 0) return a.neg ? -1 : 1;
    if (a.neg != b.neg) return a.neg ? -1 : 1;
    const int c = compare_magnitude(a, b);
    return a.neg ? -c : c;
}

real48 add(const real48& x, const real48& y, bool negate_y) {
    unpacked a = unpack(x);
    unpacked b = unpack(y);
    if (negate_y) b.neg = !b.neg;
    if (b.e == 0) return a.e == 0 ? real48{} : make(a.neg, a.e, a.m);
    if (a.e == 0) return make(b.neg, b.e, b.m);
    if (compare_magnitude(a, b) < 0) std::swap(a, b);
    // 22 spare bits below the mantissa keep the result's rounding bits and
    // leave room for the carry; b's lost bits fold into the sticky bit.
    constexpr int spare = 22;
    const std::uint64_t big_part = a.m << spare;
    const std::uint64_t small_part = shift_right_sticky(b.m << spare, a.e - b.e);
    const std::uint64_t sum = a.neg == b.neg ? big_part + small_part : big_part - small_part;
    return round_or_overflow(a.neg, a.e - mantissa_scale - spare, sum);
}

// The 80-bit product of two 40-bit mantissas as hi:lo, from 32-bit pieces.
void multiply_64(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

}  // namespace

real48::unpacked real48::unpack() const {
    return ::unpack(*this);
}

bool real48::from_scaled(bool neg, int e2, std::uint64_t m, real48& out) {
    return round_pack(neg, e2, m, out);
}

real48 real48::from_bytes(const std::uint8_t* six) {
    real48 r;
    std::copy(six, six + 6, r.b_.begin());
    return r;
}

void real48::to_bytes(std::uint8_t* six) const {
    std::copy(b_.begin(), b_.end(), six);
}

real48 real48::from_long(std::int32_t v) {
    if (v == 0) return real48{};
    const bool neg = v < 0;
    const std::uint64_t mag = neg ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{v})
                                  : static_cast<std::uint64_t>(v);
    return round_or_overflow(neg, 0, mag);
}

real48 real48::from_double(double v) {
    if (std::isnan(v)) rt::run_error(error_invalid);
    if (std::isinf(v)) rt::run_error(error_overflow);
    if (v == 0) return real48{};
    int exp = 0;
    const double f = std::frexp(std::fabs(v), &exp);  // f in [0.5, 1), exact
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    return round_or_overflow(v < 0, exp - 53, m);
}

double real48::to_double() const {
    const unpacked u = unpack();
    if (u.e == 0) return 0.0;
    const double mag = std::ldexp(static_cast<double>(u.m), u.e - mantissa_scale);
    return u.neg ? -mag : mag;
}

std::int32_t real48::trunc() const {
    const unpacked u = unpack();
    if (u.e < 129) return 0;  // below one
    if (u.e - 129 >= 32) rt::run_error(error_invalid);
    const std::uint64_t mag = u.m >> (mantissa_scale - u.e);
    const std::uint64_t limit = u.neg ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (mag > limit) rt::run_error(error_invalid);
    return u.neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(mag))
                 : static_cast<std::int32_t>(mag);
}

std::int32_t real48::round() const {
    const unpacked u = unpack();
    if (u.e < 128) return 0;  // below one half
    if (u.e - 129 >= 32) rt::run_error(error_invalid);
    const int shift = mantissa_scale - u.e;  // 8 .. 40
    const std::uint64_t mag = (u.m + (std::uint64_t{1} << (shift - 1))) >> shift;
    const std::uint64_t limit = u.neg ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (mag > limit) rt::run_error(error_invalid);
    return u.neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(mag))
                 : static_cast<std::int32_t>(mag);
}

real48 real48::int_part() const {
    const unpacked u = unpack();
    if (u.e < 129) return real48{};
    if (u.e >= mantissa_scale) return *this;
    const std::uint64_t below_point = (std::uint64_t{1} << (mantissa_scale - u.e)) - 1;
    return make(u.neg, u.e, u.m & ~below_point);
}

real48 real48::frac_part() const {
    const unpacked u = unpack();
    if (u.e == 0) return real48{};
    if (u.e < 129) return *this;
    if (u.e >= mantissa_scale) return real48{};
    const std::uint64_t below_point = (std::uint64_t{1} << (mantissa_scale - u.e)) - 1;
    return round_or_overflow(u.neg, u.e - mantissa_scale, u.m & below_point);  // exact
}

real48 real48::abs() const {
    if (is_zero()) return real48{};
    real48 r = *this;
    r.b_[5] &= 0x7F;
    return r;
}

real48 real48::operator-() const {
    if (is_zero()) return real48{};
    real48 r = *this;
    r.b_[5] ^= 0x80;
    return r;
}

real48 operator+(real48 a, real48 b) {
    return add(a, b, false);
}

real48 operator-(real48 a, real48 b) {
    return add(a, b, true);
}

real48 operator*(real48 a, real48 b) {
    const unpacked x = unpack(a);
    const unpacked y = unpack(b);
    if (x.e == 0 || y.e == 0) return real48{};
    std::uint64_t hi = 0, lo = 0;
    multiply_64(x.m, y.m, hi, lo);
    // The product has 79 or 80 bits; keep the top 64 with a sticky bit.
    constexpr int dropped = 16;
    const bool lost = (lo & ((std::uint64_t{1} << dropped) - 1)) != 0;
    const std::uint64_t m = (hi << (64 - dropped)) | (lo >> dropped) | (lost ? 1 : 0);
    return round_or_overflow(x.neg != y.neg, x.e + y.e - 2 * mantissa_scale + dropped, m);
}

real48 operator/(real48 a, real48 b) {
    const unpacked x = unpack(a);
    const unpacked y = unpack(b);
    if (y.e == 0) rt::run_error(error_division_by_zero);
    if (x.e == 0) return real48{};
    // Two steps of 23 quotient bits each keep every dividend below 2^63.
    constexpr int step = 23;
    const std::uint64_t n1 = x.m << step;
    const std::uint64_t q1 = n1 / y.m;
    const std::uint64_t n2 = (n1 % y.m) << step;
    const std::uint64_t q2 = n2 / y.m;
    const bool inexact = n2 % y.m != 0;
    const std::uint64_t q = (q1 << step) | q2 | (inexact ? 1 : 0);
    return round_or_overflow(x.neg != y.neg, x.e - y.e - 2 * step, q);
}

bool operator==(real48 a, real48 b) {
    return compare(a, b) == 0;
}
bool operator<(real48 a, real48 b) {
    return compare(a, b) < 0;
}
