// The door computes with the run-time's 6-byte real; PCBoard's files keep
// Microsoft Binary Format reals of 4 and 8 bytes. All three share one exponent
// byte rule, so the conversions are byte moves: exact, except that going to a
// shorter fraction drops its low bytes (truncation toward zero).
#pragma once

#include <array>
#include <cstdint>

#include "platform/rt/pstring.h"
#include "platform/rt/real48.h"

// Bytes 0..2 fraction (sign in bit 7 of byte 2), byte 3 exponent.
using basic_single = std::array<std::uint8_t, 4>;
// Bytes 0..6 fraction (sign in bit 7 of byte 6), byte 7 exponent.
using basic_double = std::array<std::uint8_t, 8>;

real48 single_to_real(const basic_single& b);
basic_single real_to_single(real48 r);
real48 double_to_real(const basic_double& d);
basic_double real_to_double(real48 r);

// Integer part (toward zero); 0 for a value below -2147483646 or above
// 2147483647.
std::int32_t single_to_long(const basic_single& b);
basic_single long_to_single(std::int32_t v);
// Integer part (toward zero); a value outside int32 is run-time error 207.
std::int32_t double_to_long(const basic_double& d);

// The value with no decimals, as digits (at most 10 characters).
pstring<10> single_text(const basic_single& b);
// double_to_long / 1024 (toward zero) followed by "k": 1048576 gives "1024k".
pstring<8> kbytes_text(const basic_double& d);
