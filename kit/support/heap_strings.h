// Heap strings: a text kept on the run-time heap in exactly as many bytes as
// it needs (a length byte followed by the text), so that tables of names and
// lines cost no more memory than their texts.
#pragma once

#include <cstdint>
#include <string_view>

// Points at the length byte of a block of length + 1 bytes taken with
// rt::get_mem; nullptr holds nothing.
using heap_str = std::uint8_t*;

// Frees the old text, then stores text (cut to 255) in a new block. When the
// heap is nearly full it says so on trace_out first and allocates anyway (the
// run-time stops with its heap-overflow error when the block cannot be had).
void savestr(heap_str& ref, std::string_view text);
// Releases the block (length + 1 bytes) and sets ref to nullptr.
void free_str(heap_str& ref);
// savestr of the old text followed by text (cut to 128).
void savestr_append(heap_str& ref, std::string_view text);
// The text a heap string holds; empty for nullptr.
std::string_view heap_view(heap_str s);
