// Conventional memory as DOS hands it out (48h/49h/4Ah): a simulated arena of
// paragraphs with DOS's largest-free-block answers. The arena's size is
// KESTREL_DOS_MEMORY bytes when set (rounded down to paragraphs, 16 K to
// 1 M), else 640 K less the space the door program itself would take (so the
// largest free block starts near 560 K, as it did on a DOS machine).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_types.h"

namespace dos {

// 48h: AX = segment on success; on failure AX = 8 and BX = largest block in
// paragraphs (returned in dx here).
result alloc(std::uint16_t paragraphs);
result free(std::uint16_t segment);                              // 49h
result resize(std::uint16_t segment, std::uint16_t paragraphs);  // 4Ah; dx = largest on failure

// The bytes of a block; nullptr for a segment that is not an allocated block.
std::uint8_t* segment_pointer(std::uint16_t segment);
// The segment of a block from its pointer; 0 when the pointer is no block start.
std::uint16_t pointer_segment(const void* p);

// For tests: sets the arena size in bytes (rounded down to paragraphs, two
// paragraphs to 1 M) and frees everything.
void reset_memory(std::size_t bytes);
// For tests: forgets the arena, so that its next use sizes it again from
// KESTREL_DOS_MEMORY.
void reload_memory();
std::size_t memory_size();

}  // namespace dos
