// Feeds arbitrary bytes from a caller to the ",utf8" decoder, cut into reads
// at the places the first byte picks. Whatever arrives, the reads give what
// one read of it all gives, every ASCII byte gets through, nothing more
// comes out than went in, and what comes out goes back out as UTF-8 that
// reads as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/line/line_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = std::size_t(data[0] % 7) + 1;
    const std::uint8_t* in = data + 1;
    const std::size_t n = size - 1;

    std::vector<std::uint8_t> whole, pieces;
    line::utf8_decoder one;
    one.decode(in, n, whole);
    line::utf8_decoder many;
    for (std::size_t at = 0; at < n; at += step)
        many.decode(in + at, n - at < step ? n - at : step, pieces);
    if (pieces != whole || whole.size() > n) std::abort();

    std::size_t ascii_in = 0, ascii_out = 0;
    for (std::size_t i = 0; i < n; ++i) ascii_in += in[i] < 0x80;
    for (std::uint8_t b : whole) ascii_out += b < 0x80;
    if (ascii_in != ascii_out) std::abort();

    std::vector<std::uint8_t> wire, back;
    line::cp437_to_utf8(whole.data(), whole.size(), wire);
    line::utf8_decoder again;
    again.decode(wire.data(), wire.size(), back);
    if (back != whole || again.in_sequence()) std::abort();
    return 0;
}
