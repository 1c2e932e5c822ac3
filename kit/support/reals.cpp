/*
 * Converts between the 6-byte real and the 4- and 8-byte file formats by moving bytes, and goes
 * through the 6-byte form to reach integers and text.
 */
#include "kit/support/reals.h"

#include <string>

#include "kit/support/texts.h"

real48 single_to_real(const basic_single& b) {
    // The exponent moves to the front and the fraction to the top bytes; the two low fraction
    // bytes have no source and become 0.
    const std::uint8_t six[6] = {b[3], 0, 0, b[0], b[1], b[2]};
    return real48::from_bytes(six);
}

basic_single real_to_single(real48 r) {
    const auto& s = r.bytes();
    return {s[3], s[4], s[5], s[0]};
}

real48 double_to_real(const basic_double& d) {
    const std::uint8_t six[6] = {d[7], d[2], d[3], d[4], d[5], d[6]};
    return real48::from_bytes(six);
}

basic_double real_to_double(real48 r) {
    const auto& s = r.bytes();
    return {0, 0, s[1], s[2], s[3], s[4], s[5], s[0]};
}

std::int32_t single_to_long(const basic_single& b) {
    real48 r = single_to_real(b);
    // Exact: every 6-byte real is a double.
    double v = r.to_double();
    // Checked first so that trunc never meets a value outside int32. The largest single below the
    // limit is 2147483520; the next, 2147483648, gives 0.
    if (v < -2147483646.0 || v > 2147483647.0) return 0;
    return r.trunc();
}

basic_single long_to_single(std::int32_t v) {
    return real_to_single(real48::from_long(v));
}

std::int32_t double_to_long(const basic_double& d) {
    return double_to_real(d).trunc();
}

pstring<10> single_text(const basic_single& b) {
    return pstring<10>(real_text(single_to_real(b), 0, 0));
}

pstring<8> kbytes_text(const basic_double& d) {
    // At most 2147483647 / 1024 = 2097151, so seven digits and the "k" just fill the 8 characters.
    std::int32_t k = double_to_long(d) / 1024;
    pstring<8> r(long_text(k));
    r += 'k';
    return r;
}
