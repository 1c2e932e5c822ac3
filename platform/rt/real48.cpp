// The 6-byte real. Arithmetic works on the 40-bit mantissa (the hidden bit made
// visible) in 64-bit integers: the exact result, or a value whose lowest bit is
// a "sticky" bit standing for everything that was shifted out, is rounded once
// to 40 bits. No step goes through the host's floating point, and no step needs
// a 128-bit integer, so the 32-bit build gives the same bits as the 64-bit one.
// The text conversions work on exact big integers.
#include "platform/rt/real48.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "platform/rt/system.h"

namespace {

constexpr std::uint64_t hidden_bit = std::uint64_t{1} << 39;
constexpr std::uint64_t fraction_mask = hidden_bit - 1;
// value = m * 2^(e - mantissa_scale) for the 40-bit mantissa m and the
// exponent byte e.
constexpr int mantissa_scale = 129 + 39;

constexpr int error_division_by_zero = 200;
constexpr int error_overflow = 205;
constexpr int error_invalid = 207;

struct unpacked {
    bool neg = false;
    int e = 0;  // 0: the value is zero
    std::uint64_t m = 0;
};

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

// Rounds m * 2^e2 to 40 bits, ties to even. When bits were lost before, the
// caller has set bit 0 of m (and m has at least 42 significant bits then), so
// that a value just off a tie is never taken for the tie. False when the
// result is beyond the largest real; a result below the smallest is 0.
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

// A small unsigned big integer (32-bit limbs, least significant first) for
// the exact text conversions.
class big_uint {
  public:
    explicit big_uint(std::uint64_t v = 0) {
        while (v != 0) {
            w_.push_back(static_cast<std::uint32_t>(v));
            v >>= 32;
        }
    }
    bool is_zero() const { return w_.empty(); }
    int bits() const {
        if (w_.empty()) return 0;
        return static_cast<int>(w_.size() * 32) - std::countl_zero(w_.back());
    }
    std::uint64_t low64() const {
        std::uint64_t v = w_.empty() ? 0 : w_[0];
        if (w_.size() > 1) v |= std::uint64_t{w_[1]} << 32;
        return v;
    }
    void mul_add(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (auto& limb : w_) {
            const std::uint64_t t = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) w_.push_back(static_cast<std::uint32_t>(carry));
        trim();
    }
    // Divides in place; returns the remainder.
    std::uint32_t div_small(std::uint32_t d) {
        std::uint64_t rem = 0;
        for (std::size_t i = w_.size(); i-- > 0;) {
            const std::uint64_t t = (rem << 32) | w_[i];
            w_[i] = static_cast<std::uint32_t>(t / d);
            rem = t % d;
        }
        trim();
        return static_cast<std::uint32_t>(rem);
    }
    void shift_left(int n) {
        if (w_.empty() || n == 0) return;
        const std::size_t limbs = static_cast<std::size_t>(n / 32);
        const int bits = n % 32;
        w_.insert(w_.begin(), limbs, 0);
        if (bits != 0) {
            std::uint32_t carry = 0;
            for (std::size_t i = limbs; i < w_.size(); ++i) {
                const std::uint32_t v = w_[i];
                w_[i] = (v << bits) | carry;
                carry = v >> (32 - bits);
            }
            if (carry != 0) w_.push_back(carry);
        }
    }
    // Shifts right; true when a 1 bit fell out.
    bool shift_right(int n) {
        bool lost = false;
        const std::size_t limbs = static_cast<std::size_t>(n / 32);
        const int bits = n % 32;
        if (limbs >= w_.size()) {
            lost = !w_.empty();
            w_.clear();
            return lost;
        }
        for (std::size_t i = 0; i < limbs; ++i) lost = lost || w_[i] != 0;
        w_.erase(w_.begin(), w_.begin() + static_cast<std::ptrdiff_t>(limbs));
        if (bits != 0) {
            lost = lost || (w_[0] & ((std::uint32_t{1} << bits) - 1)) != 0;
            for (std::size_t i = 0; i < w_.size(); ++i) {
                const std::uint32_t next = i + 1 < w_.size() ? w_[i + 1] : 0;
                w_[i] = (w_[i] >> bits) | (next << (32 - bits));
            }
        }
        trim();
        return lost;
    }
    bool bit(int i) const {
        const std::size_t limb = static_cast<std::size_t>(i / 32);
        return limb < w_.size() && ((w_[limb] >> (i % 32)) & 1) != 0;
    }
    friend int compare(const big_uint& a, const big_uint& b) {
        if (a.w_.size() != b.w_.size()) return a.w_.size() < b.w_.size() ? -1 : 1;
        for (std::size_t i = a.w_.size(); i-- > 0;) {
            if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
        }
        return 0;
    }
    // *this -= o; requires *this >= o.
    void subtract(const big_uint& o) {
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < w_.size(); ++i) {
            std::int64_t t = std::int64_t{w_[i]} - borrow - (i < o.w_.size() ? o.w_[i] : 0);
            borrow = t < 0 ? 1 : 0;
            if (t < 0) t += std::int64_t{1} << 32;
            w_[i] = static_cast<std::uint32_t>(t);
        }
        trim();
    }
    void set_bit0() {
        if (w_.empty()) w_.push_back(0);
        w_[0] |= 1;
    }

  private:
    void trim() {
        while (!w_.empty() && w_.back() == 0) w_.pop_back();
    }
    std::vector<std::uint32_t> w_;
};

void multiply_pow10(big_uint& v, int n) {
    for (; n >= 9; n -= 9) v.mul_add(1000000000u, 0);
    std::uint32_t f = 1;
    for (; n > 0; --n) f *= 10;
    v.mul_add(f, 0);
}

void multiply_pow5(big_uint& v, int n) {
    for (; n >= 13; n -= 13) v.mul_add(1220703125u, 0);  // 5^13
    std::uint32_t f = 1;
    for (; n > 0; --n) f *= 5;
    v.mul_add(f, 0);
}

// num / den, truncated; inexact is set when there is a remainder.
big_uint divide(const big_uint& num, const big_uint& den, bool& inexact) {
    big_uint q, rem;
    for (int i = num.bits() - 1; i >= 0; --i) {
        rem.shift_left(1);
        if (num.bit(i)) rem.set_bit0();
        q.shift_left(1);
        if (compare(rem, den) >= 0) {
            rem.subtract(den);
            q.set_bit0();
        }
    }
    inexact = !rem.is_zero();
    return q;
}

std::string decimal_digits(big_uint v) {
    if (v.is_zero()) return "0";
    std::string s;
    while (!v.is_zero()) {
        std::uint32_t chunk = v.div_small(1000000000u);
        for (int i = 0; i < 9; ++i) {
            s.push_back(static_cast<char>('0' + chunk % 10));
            chunk /= 10;
        }
    }
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    std::reverse(s.begin(), s.end());
    return s;
}

// The exact value of a nonzero real as digits * 10^-scale (digits without
// leading zeros). Every 6-byte real is a finite decimal.
void exact_decimal(const unpacked& u, std::string& digits, int& scale) {
    big_uint v(u.m);
    const int e2 = u.e - mantissa_scale;
    if (e2 >= 0) {
        v.shift_left(e2);
        scale = 0;
    } else {
        multiply_pow5(v, -e2);  // m / 2^k = m * 5^k / 10^k
        scale = -e2;
    }
    digits = decimal_digits(v);
}

// Adds one to a string of decimal digits.
void increment_digits(std::string& s) {
    for (std::size_t i = s.size(); i-- > 0;) {
        if (s[i] != '9') {
            ++s[i];
            return;
        }
        s[i] = '0';
    }
    s.insert(s.begin(), '1');
}

constexpr std::size_t max_text = 255;

std::string right_align(std::string s, int width) {
    const std::size_t w = width > 0 ? std::min<std::size_t>(width, max_text) : 0;
    if (s.size() < w) s.insert(0, w - s.size(), ' ');
    if (s.size() > max_text) s.resize(max_text);
    return s;
}

std::string fixed_text(const unpacked& u, int width, int decimals) {
    const int d = std::min(decimals, 20);
    std::string n = "0";
    if (u.e != 0) {
        int scale = 0;
        exact_decimal(u, n, scale);
        // n * 10^-scale, rounded half away from zero at d places: the value
        // is exact, so a first dropped digit of 5 or more rounds up.
        const int drop = scale - d;
        if (drop <= 0) {
            n.append(static_cast<std::size_t>(-drop), '0');
        } else if (static_cast<std::size_t>(drop) > n.size()) {
            n = "0";
        } else {
            const char first = n[n.size() - static_cast<std::size_t>(drop)];
            n.resize(n.size() - static_cast<std::size_t>(drop));
            if (n.empty()) n = "0";
            if (first >= '5') increment_digits(n);
        }
    }
    const std::size_t first_nonzero = n.find_first_not_of('0');
    const bool is_zero = first_nonzero == std::string::npos;
    n.erase(0, is_zero ? n.size() - 1 : first_nonzero);
    if (n.size() < static_cast<std::size_t>(d) + 1) n.insert(0, d + 1 - n.size(), '0');
    if (d > 0) n.insert(n.size() - static_cast<std::size_t>(d), 1, '.');
    if (u.neg && !is_zero) n.insert(0, 1, '-');
    return right_align(n, width);
}

std::string scientific_text(const unpacked& u, int width) {
    const int d = width > 0 ? std::clamp(width - 7, 1, 10) : 10;
    const std::size_t keep = static_cast<std::size_t>(d) + 1;
    std::string n(keep, '0');
    int exp10 = 0;
    if (u.e != 0) {
        int scale = 0;
        exact_decimal(u, n, scale);
        exp10 = static_cast<int>(n.size()) - scale - 1;
        if (n.size() > keep) {
            const char first = n[keep];
            n.resize(keep);
            if (first >= '5') {
                increment_digits(n);
                if (n.size() > keep) {  // 9.99... became 10.0
                    n.resize(keep);
                    ++exp10;
                }
            }
        } else {
            n.append(keep - n.size(), '0');
        }
    }
    std::string s;
    s.push_back(u.neg ? '-' : ' ');
    s.push_back(n[0]);
    s.push_back('.');
    s.append(n, 1, std::string::npos);
    s.push_back('E');
    s.push_back(exp10 < 0 ? '-' : '+');
    const int mag = exp10 < 0 ? -exp10 : exp10;
    s.push_back(static_cast<char>('0' + mag / 10));
    s.push_back(static_cast<char>('0' + mag % 10));
    return right_align(s, width);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Significant digits kept from a text; the rest only counts as "more". A tie
// between two reals has at most 131 significant digits, so the kept digits
// plus that flag round exactly as the whole text would.
constexpr std::size_t max_text_digits = 200;

}  // namespace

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
    const unpacked u = unpack(*this);
    if (u.e == 0) return 0.0;
    const double mag = std::ldexp(static_cast<double>(u.m), u.e - mantissa_scale);
    return u.neg ? -mag : mag;
}

std::int32_t real48::trunc() const {
    const unpacked u = unpack(*this);
    if (u.e < 129) return 0;  // below one
    if (u.e - 129 >= 32) rt::run_error(error_invalid);
    const std::uint64_t mag = u.m >> (mantissa_scale - u.e);
    const std::uint64_t limit = u.neg ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (mag > limit) rt::run_error(error_invalid);
    return u.neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(mag))
                 : static_cast<std::int32_t>(mag);
}

std::int32_t real48::round() const {
    const unpacked u = unpack(*this);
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
    const unpacked u = unpack(*this);
    if (u.e < 129) return real48{};
    if (u.e >= mantissa_scale) return *this;
    const std::uint64_t below_point = (std::uint64_t{1} << (mantissa_scale - u.e)) - 1;
    return make(u.neg, u.e, u.m & ~below_point);
}

real48 real48::frac_part() const {
    const unpacked u = unpack(*this);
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

std::string real_to_text(real48 r, int width, int decimals) {
    const unpacked u = unpack(r);
    return decimals >= 0 ? fixed_text(u, width, decimals) : scientific_text(u, width);
}

int real_from_text(std::string_view text, real48& r) {
    r = real48{};
    const std::size_t n = text.size();
    const int end_pos = static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFE)) + 1;
    const auto pos_of = [&](std::size_t i) {
        return i < n ? static_cast<int>(std::min<std::size_t>(i, 0x7FFFFFFD)) + 1 : end_pos;
    };
    std::size_t i = 0;
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';

    // value = digits * 10^(exp10 + the written exponent), more: nonzero
    // digits beyond the kept ones.
    std::string digits;
    std::int64_t exp10 = 0;
    bool more = false;
    std::size_t seen = 0;
    for (; i < n && is_digit(text[i]); ++i, ++seen) {
        if (digits.empty() && text[i] == '0') continue;
        if (digits.size() < max_text_digits) {
            digits.push_back(text[i]);
        } else {
            more = more || text[i] != '0';
            ++exp10;
        }
    }
    if (i < n && text[i] == '.') {
        for (++i; i < n && is_digit(text[i]); ++i, ++seen) {
            if (digits.empty() && text[i] == '0') {
                --exp10;
            } else if (digits.size() < max_text_digits) {
                digits.push_back(text[i]);
                --exp10;
            } else {
                more = more || text[i] != '0';
            }
        }
    }
    if (seen == 0) return pos_of(i);

    std::size_t exp_at = n;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        exp_at = i++;
        bool exp_neg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) exp_neg = text[i++] == '-';
        std::int64_t written = 0;
        std::size_t exp_digits = 0;
        for (; i < n && is_digit(text[i]); ++i, ++exp_digits) {
            if (written < 1000000000) written = written * 10 + (text[i] - '0');
        }
        if (exp_digits == 0) return pos_of(i);
        exp10 += exp_neg ? -written : written;
    }
    if (i < n) return pos_of(i);
    if (digits.empty()) return 0;

    const int out_of_range = pos_of(exp_at);
    // The decimal exponent of the leading digit settles the far cases.
    const std::int64_t lead = exp10 + static_cast<std::int64_t>(digits.size()) - 1;
    if (lead > 39) return out_of_range;
    if (lead < -45) return 0;

    big_uint v;
    for (char c : digits) v.mul_add(10, static_cast<std::uint32_t>(c - '0'));
    int e2 = 0;
    bool inexact = more;
    if (exp10 >= 0) {
        multiply_pow10(v, static_cast<int>(exp10));
    } else {
        big_uint den(1);
        multiply_pow10(den, static_cast<int>(-exp10));
        // Enough quotient bits for the rounding: at least 64.
        const int shift = std::max(0, den.bits() - v.bits() + 65);
        v.shift_left(shift);
        bool rem = false;
        v = divide(v, den, rem);
        inexact = inexact || rem;
        e2 = -shift;
    }
    const int excess = v.bits() - 63;
    if (excess > 0) {
        inexact = v.shift_right(excess) || inexact;
        e2 += excess;
    }
    std::uint64_t m = v.low64();
    if (inexact) m |= 1;
    real48 result;
    if (!round_pack(neg, e2, m, result)) return out_of_range;
    r = result;
    return 0;
}
