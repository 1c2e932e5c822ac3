// The 6-byte real's text conversions (declared in real48.h), exact to the
// last digit: the value is taken as the finite decimal it is, so rounding
// and the digits shown are those of the old run-time, on every build.
#include "platform/rt/real48.h"

#include <algorithm>
#include <cstdint>

#include "platform/rt/big_uint.h"

namespace {

using rt::big_uint;
using unpacked = real48::unpacked;
constexpr int mantissa_scale = real48::mantissa_scale;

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

std::string real_to_text(real48 r, int width, int decimals) {
    const unpacked u = r.unpack();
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
    if (!real48::from_scaled(neg, e2, m, result)) return out_of_range;
    r = result;
    return 0;
}
