#include "platform/rt/stack.h"

#include <pthread.h>

#include <cstdint>

namespace rt {

std::size_t stack_position() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!known) return 0;
    // The frame address, not a local's: a sanitizer may keep locals elsewhere.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    return here > bottom && here - bottom <= size ? here - bottom : 0;
}

}  // namespace rt
