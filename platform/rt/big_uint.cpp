// The big integer's longer operations.
#include "platform/rt/big_uint.h"

#include <algorithm>

namespace rt {

void multiply_pow10(big_uint& v, int n) {
    // 10^9 is the largest power of ten that fits a 32-bit factor; n = 20 takes two such steps and
    // a last factor of 100.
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

big_uint divide(const big_uint& num, const big_uint& den, bool& inexact) {
    big_uint q, rem;
    // Binary long division from the top bit: 7 / 2 brings down 1, 1, 1, giving quotient bits 0, 1,
    // 1 and remainder 1.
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
        // Each chunk gives nine digits, lowest first, so zeros inside the number survive; the top
        // chunk's padding is stripped before the reversal.
        for (int i = 0; i < 9; ++i) {
            s.push_back(static_cast<char>('0' + chunk % 10));
            chunk /= 10;
        }
    }
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    std::reverse(s.begin(), s.end());
    return s;
}

}  // namespace rt
