/*
 * Keeps each text in its own heap block, whose length byte also tells free_str how much to
 * release; storing or appending replaces the block, so earlier heap_view results end with it.
 */
#include "kit/support/heap_strings.h"

#include <cstring>
#include <string>

#include "kit/support/trace.h"
#include "platform/rt/heap.h"
#include "platform/rt/pstring.h"

void free_str(heap_str& ref) {
    if (ref == nullptr) return;
    // A text of 3 frees 4 bytes, as savestr took; altering the length byte in place would break
    // that match.
    rt::free_mem(ref, std::size_t{ref[0]} + 1);
    ref = nullptr;
}

void savestr(heap_str& ref, std::string_view text) {
    // Copied first: the text may be the old heap string itself.
    string255 copy(text);
    free_str(ref);
    std::size_t n = copy.size();
    if (rt::max_avail() < n + 100) {
        std::string line = "out of heap, savestr: [";
        line.append(copy.view());
        line.push_back(']');
        trace_line(line);
    }
    // An empty text still takes one byte, so ref does not become nullptr.
    auto* block = static_cast<std::uint8_t*>(rt::get_mem(n + 1));
    std::memcpy(block, copy.raw(), n + 1);
    ref = block;
}

void savestr_append(heap_str& ref, std::string_view text) {
    // Joined outside the heap, since savestr frees the old block before it allocates.
    string255 joined(heap_view(ref));
    joined.append(text.substr(0, 128));
    savestr(ref, joined);
}

std::string_view heap_view(heap_str s) {
    // Never a null view: copies of it go through memmove.
    if (s == nullptr) return std::string_view("", 0);
    return std::string_view(reinterpret_cast<const char*>(s + 1), s[0]);
}
