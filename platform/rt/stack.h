// The run-time's stack query (SPtr): where the stack stands now.
#pragma once

#include <cstddef>

namespace rt {

// The stack position as the offset of the current frame in the stack
// segment: the bytes the stack can still grow by below it, since it grows
// down towards offset 0. 0 when the host does not say where the stack ends.
std::size_t stack_position();

}  // namespace rt
