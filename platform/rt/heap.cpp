// The run-time library's heap: real memory from the host, with the old
// heap's accounting on top, so that free-space queries and heap overflow
// behave as they did in a heap of a fixed size.
#include "platform/rt/heap.h"

#include <cstdlib>

#include "platform/rt/system.h"

namespace rt {

namespace {

constexpr std::size_t default_capacity = 128 * 1024;
constexpr std::size_t min_capacity = 4 * 1024;
constexpr std::size_t max_capacity = 16 * 1024 * 1024;
// The old heap handed out blocks in units of 8 bytes.
constexpr std::size_t granule = 8;

struct heap_state {
    bool ready = false;
    std::size_t capacity = 0;
    std::size_t used = 0;
};
constinit heap_state heap;

// What get_mem(0) hands out: a valid address that owns nothing.
char empty_block;

// KESTREL_HEAP in bytes, kept within 4 K to 16 M; anything that is not a
// plain decimal number leaves the default.
std::size_t capacity_from_environment() {
    const char* text = std::getenv("KESTREL_HEAP");
    if (text == nullptr || *text == '\0') return default_capacity;
    std::size_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return default_capacity;
        if (value <= max_capacity) value = value * 10 + static_cast<std::size_t>(*p - '0');
    }
    if (value < min_capacity) return min_capacity;
    if (value > max_capacity) return max_capacity;
    return value;
}

heap_state& state() {
    if (!heap.ready) {
        heap.capacity = capacity_from_environment();
        heap.used = 0;
        heap.ready = true;
    }
    return heap;
}

std::size_t accounted(std::size_t size) {
    return (size + granule - 1) / granule * granule;
}

}  // namespace

void* get_mem(std::size_t size) {
    if (size == 0) return &empty_block;
    heap_state& h = state();
    if (size > h.capacity - h.used || accounted(size) > h.capacity - h.used) run_error(203);
    void* p = std::malloc(size);
    if (p == nullptr) run_error(203);
    h.used += accounted(size);
    return p;
}

void free_mem(void* p, std::size_t size) {
    if (p == nullptr || p == &empty_block) return;
    std::free(p);
    heap_state& h = state();
    std::size_t n = accounted(size);
    // A block taken before reset_heap is not in the new accounting.
    h.used = n > h.used ? 0 : h.used - n;
}

std::size_t max_avail() {
    heap_state& h = state();
    return h.capacity - h.used;
}

std::size_t mem_avail() {
    heap_state& h = state();
    return h.capacity - h.used;
}

void reset_heap(std::size_t capacity) {
    heap.capacity = capacity;
    heap.used = 0;
    heap.ready = true;
}

void reload_heap() {
    heap = heap_state{};
}

}  // namespace rt
