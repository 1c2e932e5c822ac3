// Clearing memory that held a secret (a password, a caller's answer), in a
// way the compiler may not drop as a store that nothing reads afterwards.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/rt/pstring.h"

namespace rt {

inline void wipe(void* p, std::size_t n) {
    if (p != nullptr && n > 0) ::explicit_bzero(p, n);
}

// A short string wiped whole: its length byte and every character it could
// hold, so that nothing it held before remains either.
template <std::size_t N>
void wipe(pstring<N>& s) {
    wipe(s.raw(), N + 1);
}

}  // namespace rt
