// A small unsigned big integer (32-bit limbs, least significant first): the
// exact arithmetic behind the 6-byte real's text conversions, where every
// digit must come out as the old run-time gave it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rt {

// The value has no zero limb at the top, and zero is the empty vector. is_zero, bits and compare
// rely on this, so an operation that can clear the top limb must finish with trim.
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
        // For example, 2^32 is held as limbs 0 and 1: 64 bits less 31 leading zeros gives 33.
        return static_cast<int>(w_.size() * 32) - std::countl_zero(w_.back());
    }
    // Limbs above the second are ignored, so a larger value comes back modulo 2^64.
    std::uint64_t low64() const {
        std::uint64_t v = w_.empty() ? 0 : w_[0];
        if (w_.size() > 1) v |= std::uint64_t{w_[1]} << 32;
        return v;
    }
    void mul_add(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (auto& limb : w_) {
            // The largest product plus the largest carry, (2^32 - 1)^2 + 2^32 - 1, still fits in
            // 64 bits.
            const std::uint64_t t = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        // A zero value has no limbs to loop over, so the addend arrives here as the carry and
        // becomes the whole result.
        if (carry != 0) w_.push_back(static_cast<std::uint32_t>(carry));
        trim();
    }
    // Divides in place; returns the remainder.
    std::uint32_t div_small(std::uint32_t d) {
        std::uint64_t rem = 0;
        for (std::size_t i = w_.size(); i-- > 0;) {
            // rem is below d, so each quotient digit fits one limb; d must not be 0.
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
        // Shifting a 32-bit limb by 32 is undefined, so a shift by whole limbs must skip this
        // part.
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
        // A nonzero dropped limb counts as lost, as do 1 bits among the low bits cut below: 5
        // shifted by 1 leaves 2 and returns true.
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
        // Positions above the top limb read as 0; i must not be negative.
        return limb < w_.size() && ((w_[limb] >> (i % 32)) & 1) != 0;
    }
    friend int compare(const big_uint& a, const big_uint& b) {
        // Without zero limbs at the top, the number with more limbs is the larger; at equal length
        // the highest differing limb decides.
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
            // A negative t borrows 2^32 from the next limb: in 2^32 - 1 the low limb's -1 becomes
            // 0xFFFFFFFF, and the top limb drops to 0 for trim to remove.
            if (t < 0) t += std::int64_t{1} << 32;
            w_[i] = static_cast<std::uint32_t>(t);
        }
        trim();
    }
    void set_bit0() {
        // Zero has no limb to hold the bit.
        if (w_.empty()) w_.push_back(0);
        w_[0] |= 1;
    }

  private:
    void trim() {
        while (!w_.empty() && w_.back() == 0) w_.pop_back();
    }
    std::vector<std::uint32_t> w_;
};

// v *= 10^n, v *= 5^n (n >= 0).
void multiply_pow10(big_uint& v, int n);
void multiply_pow5(big_uint& v, int n);
// num / den, truncated; inexact is set when there is a remainder.
big_uint divide(const big_uint& num, const big_uint& den, bool& inexact);
// The decimal digits of v, without leading zeros ("0" for zero).
std::string decimal_digits(big_uint v);

}  // namespace rt
