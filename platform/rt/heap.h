// The run-time library's heap: blocks of a given size taken from a heap of a
// fixed capacity, with the old run-time's free-space queries. Running out is
// run-time error 203 (heap overflow). The capacity is KESTREL_HEAP bytes when
// set (4 K to 16 M), else 128 K.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

// GetMem: a block of size bytes (contents undefined); error 203 when the heap
// cannot hold it. size 0 gives a valid pointer that owns nothing.
void* get_mem(std::size_t size);
// FreeMem: size must be the size the block was taken with.
void free_mem(void* p, std::size_t size);
// MaxAvail (largest free block) and MemAvail (all free bytes).
std::size_t max_avail();
std::size_t mem_avail();

// For tests: sets the capacity and forgets what was taken.
void reset_heap(std::size_t capacity);
// Power-on state: nothing taken, the capacity read from KESTREL_HEAP again at
// the next use.
void reload_heap();

}  // namespace rt
