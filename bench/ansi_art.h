// Lines of ANSI art for the display benchmarks: a colour change every few
// cells, shaded and full blocks, 78 visible cells a line.
#pragma once

#include <string>

namespace bench {

inline std::string art_line(unsigned n) {
    static constexpr const char* colours[] = {"\x1b[0;34m",    "\x1b[1;36m", "\x1b[0;33;44m",
                                              "\x1b[1;37;41m", "\x1b[0;32m", "\x1b[1;35m"};
    static constexpr char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDC', '\xDF'};
    std::string s;
    for (unsigned cell = 0; cell < 78;) {
        s += colours[(n + cell / 6) % 6];
        for (unsigned k = 0; k < 6 && cell < 78; ++k, ++cell) s += shades[(n * 7 + cell) % 6];
    }
    return s + "\x1b[0m\r\n";
}

}  // namespace bench
