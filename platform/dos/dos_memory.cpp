#include "platform/dos/dos_memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/dos_system.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KESTREL_ASAN)
#define KESTREL_ASAN 1
#endif
#ifdef KESTREL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace dos {

namespace {

constexpr std::size_t paragraph = 16;
constexpr std::size_t default_bytes = (640 - 80) * 1024;  // 640 K less the door itself
constexpr std::size_t min_env_bytes = 16 * 1024;
constexpr std::size_t max_env_bytes = 1024 * 1024;
// Segments are 16 bits, so the arena (control blocks included) has to end at
// segment FFFFh: 1 M of memory is one paragraph short of 1 M here.
constexpr std::uint32_t max_paragraphs = 0xFFFF;
// Arenas that fit below the 640 K line end there, as conventional memory did.
constexpr std::uint32_t video_segment = 0xA000;
constexpr std::uint32_t low_dos_paragraphs = 0x0800;  // DOS itself below the arena
// The owner written into the control block of an allocated block: the door's
// PSP, where a DOS machine would have loaded it.
constexpr std::uint16_t door_psp = 0x0800;
// What a fresh block holds in a debug build: DOS does not clear memory, and
// code that relies on zeroes should show it.
[[maybe_unused]] constexpr std::uint8_t fresh_fill = 0xCC;

// One memory control block and the paragraphs after it. The list is the
// authority; the 16-byte control block in the arena mirrors it so that a
// stray write over it is found, as DOS found it (error 7).
struct block {
    std::uint32_t mcb;   // paragraph index of the control block
    std::uint32_t size;  // paragraphs after it
    bool used;
};

struct arena {
    std::uint8_t* bytes = nullptr;
    std::uint32_t paragraphs = 0;
    std::uint16_t base = 0;     // segment of paragraph 0
    std::vector<block> blocks;  // in address order, tiling the arena
};

// Never destroyed: a block may still be freed while the process ends.
arena& mem() {
    static arena* a = new arena;
    return *a;
}

void poison([[maybe_unused]] std::uint32_t para, [[maybe_unused]] std::uint32_t count) {
#ifdef KESTREL_ASAN
    ASAN_POISON_MEMORY_REGION(mem().bytes + std::size_t(para) * paragraph,
                              std::size_t(count) * paragraph);
#endif
}

void unpoison([[maybe_unused]] std::uint32_t para, [[maybe_unused]] std::uint32_t count) {
#ifdef KESTREL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(mem().bytes + std::size_t(para) * paragraph,
                                std::size_t(count) * paragraph);
#endif
}

void fill_fresh([[maybe_unused]] std::uint32_t para, [[maybe_unused]] std::uint32_t count) {
#ifndef NDEBUG
    std::memset(mem().bytes + std::size_t(para) * paragraph, fresh_fill,
                std::size_t(count) * paragraph);
#endif
}

// The control block as DOS lays it out: 'M' (or 'Z' for the last), owner PSP
// (0 = free), size in paragraphs, three reserved bytes, the owner's name.
void mcb_image(const block& b, bool last, std::uint8_t out[paragraph]) {
    std::memset(out, 0, paragraph);
    out[0] = last ? 'Z' : 'M';
    const std::uint16_t owner = b.used ? door_psp : 0;
    out[1] = std::uint8_t(owner & 0xFF);
    out[2] = std::uint8_t(owner >> 8);
    out[3] = std::uint8_t(b.size & 0xFF);
    out[4] = std::uint8_t(b.size >> 8);
    if (b.used) std::memcpy(out + 8, "KESTREL", 7);
}

void write_chain() {
    arena& a = mem();
    for (std::size_t i = 0; i < a.blocks.size(); ++i) {
        std::uint8_t image[paragraph];
        mcb_image(a.blocks[i], i + 1 == a.blocks.size(), image);
        unpoison(a.blocks[i].mcb, 1);
        std::memcpy(a.bytes + std::size_t(a.blocks[i].mcb) * paragraph, image, paragraph);
        poison(a.blocks[i].mcb, 1);
    }
}

// Walks the chain as DOS does before it hands out or takes back memory.
bool chain_intact() {
    arena& a = mem();
    bool ok = true;
    for (std::size_t i = 0; i < a.blocks.size() && ok; ++i) {
        std::uint8_t image[paragraph];
        mcb_image(a.blocks[i], i + 1 == a.blocks.size(), image);
        unpoison(a.blocks[i].mcb, 1);
        ok = std::memcmp(a.bytes + std::size_t(a.blocks[i].mcb) * paragraph, image, paragraph) == 0;
        poison(a.blocks[i].mcb, 1);
    }
    return ok;
}

void release_arena() {
    arena& a = mem();
    if (a.bytes != nullptr) {
        unpoison(0, a.paragraphs);
        ::operator delete(a.bytes, std::align_val_t(paragraph));
    }
    a.bytes = nullptr;
    a.paragraphs = 0;
    a.blocks.clear();
}

void set_up(std::size_t bytes) {
    release_arena();
    arena& a = mem();
    std::size_t paras = bytes / paragraph;
    paras = std::clamp<std::size_t>(paras, 2, max_paragraphs);
    a.paragraphs = std::uint32_t(paras);
    a.bytes = static_cast<std::uint8_t*>(
        ::operator new(std::size_t(a.paragraphs) * paragraph, std::align_val_t(paragraph)));
    a.base = std::uint16_t(a.paragraphs <= video_segment - low_dos_paragraphs
                               ? video_segment - a.paragraphs
                               : max_paragraphs - a.paragraphs);
    a.blocks = {block{0, a.paragraphs - 1, false}};
    fill_fresh(0, a.paragraphs);
    poison(0, a.paragraphs);
    write_chain();
}

// KESTREL_DOS_MEMORY: a decimal count of bytes, surrounding spaces allowed.
std::size_t configured_bytes() {
    const std::string text = getenv("KESTREL_DOS_MEMORY");
    std::size_t i = 0, end = text.size();
    while (i < end && text[i] == ' ') ++i;
    while (end > i && text[end - 1] == ' ') --end;
    if (i == end) return default_bytes;
    std::size_t value = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return default_bytes;
        value = value * 10 + std::size_t(text[i] - '0');
        if (value > max_env_bytes) return default_bytes;
    }
    return value >= min_env_bytes ? value : default_bytes;
}

arena& ready() {
    if (mem().bytes == nullptr) set_up(configured_bytes());
    return mem();
}

std::uint16_t segment_of(const block& b) {
    return std::uint16_t(mem().base + b.mcb + 1);
}

// Index of the allocated block whose memory starts at segment, or -1.
long find_used(std::uint16_t segment) {
    arena& a = ready();
    const long mcb = long(segment) - long(a.base) - 1;
    if (mcb < 0) return -1;
    auto it = std::lower_bound(a.blocks.begin(), a.blocks.end(), std::uint32_t(mcb),
                               [](const block& b, std::uint32_t m) { return b.mcb < m; });
    if (it == a.blocks.end() || it->mcb != std::uint32_t(mcb) || !it->used) return -1;
    return long(it - a.blocks.begin());
}

// A free block at i takes in the free blocks around it.
void merge_free(std::size_t i) {
    auto& blocks = mem().blocks;
    if (i + 1 < blocks.size() && !blocks[i + 1].used) {
        blocks[i].size += 1 + blocks[i + 1].size;
        blocks.erase(blocks.begin() + long(i) + 1);
    }
    if (i > 0 && !blocks[i - 1].used) {
        blocks[i - 1].size += 1 + blocks[i].size;
        blocks.erase(blocks.begin() + long(i));
    }
}

// Cuts block i down to paragraphs; what is left over becomes a free block
// after it (which may be empty: its control block alone).
void split(std::size_t i, std::uint32_t paragraphs) {
    auto& blocks = mem().blocks;
    if (blocks[i].size <= paragraphs) return;
    const block rest{blocks[i].mcb + 1 + paragraphs, blocks[i].size - paragraphs - 1, false};
    blocks[i].size = paragraphs;
    blocks.insert(blocks.begin() + long(i) + 1, rest);
}

std::uint32_t largest_free() {
    std::uint32_t largest = 0;
    for (const block& b : mem().blocks)
        if (!b.used) largest = std::max(largest, b.size);
    return largest;
}

result no_memory(std::uint32_t largest) {
    result r = result::error(err_insufficient_memory);
    r.dx = std::uint16_t(std::min<std::uint32_t>(largest, 0xFFFF));
    return r;
}

}  // namespace

result alloc(std::uint16_t paragraphs) {
    arena& a = ready();
    if (!chain_intact()) return result::error(err_mcb_destroyed);
    for (std::size_t i = 0; i < a.blocks.size(); ++i) {
        if (a.blocks[i].used || a.blocks[i].size < paragraphs) continue;
        split(i, paragraphs);
        a.blocks[i].used = true;
        unpoison(a.blocks[i].mcb + 1, paragraphs);
        fill_fresh(a.blocks[i].mcb + 1, paragraphs);
        write_chain();
        return result::ok(segment_of(a.blocks[i]));
    }
    return no_memory(largest_free());
}

result free(std::uint16_t segment) {
    arena& a = ready();
    if (!chain_intact()) return result::error(err_mcb_destroyed);
    const long i = find_used(segment);
    if (i < 0) return result::error(err_invalid_block);
    block& b = a.blocks[std::size_t(i)];
    b.used = false;
    poison(b.mcb + 1, b.size);
    merge_free(std::size_t(i));
    write_chain();
    return result::ok(segment);
}

result resize(std::uint16_t segment, std::uint16_t paragraphs) {
    arena& a = ready();
    if (!chain_intact()) return result::error(err_mcb_destroyed);
    const long found = find_used(segment);
    if (found < 0) return result::error(err_invalid_block);
    const std::size_t i = std::size_t(found);
    const std::uint32_t old_size = a.blocks[i].size;

    if (paragraphs <= old_size) {
        if (paragraphs < old_size) {
            poison(a.blocks[i].mcb + 1 + paragraphs, old_size - paragraphs);
            split(i, paragraphs);
            merge_free(i + 1);
            write_chain();
        }
        return result::ok(segment);
    }

    const bool next_free = i + 1 < a.blocks.size() && !a.blocks[i + 1].used;
    const std::uint32_t room = old_size + (next_free ? 1 + a.blocks[i + 1].size : 0);
    if (paragraphs > room) return no_memory(room);
    if (next_free) {
        a.blocks[i].size = room;
        a.blocks.erase(a.blocks.begin() + long(i) + 1);
    }
    split(i, paragraphs);
    unpoison(a.blocks[i].mcb + 1 + old_size, paragraphs - old_size);
    fill_fresh(a.blocks[i].mcb + 1 + old_size, paragraphs - old_size);
    write_chain();
    return result::ok(segment);
}

std::uint8_t* segment_pointer(std::uint16_t segment) {
    const long i = find_used(segment);
    if (i < 0) return nullptr;
    arena& a = mem();
    return a.bytes + std::size_t(a.blocks[std::size_t(i)].mcb + 1) * paragraph;
}

std::uint16_t pointer_segment(const void* p) {
    arena& a = ready();
    const auto start = reinterpret_cast<std::uintptr_t>(a.bytes);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    if (at < start + paragraph || at > start + std::size_t(a.paragraphs) * paragraph) return 0;
    if ((at - start) % paragraph != 0) return 0;
    const std::uint16_t segment = std::uint16_t(a.base + (at - start) / paragraph);
    return find_used(segment) >= 0 ? segment : 0;
}

void reset_memory(std::size_t bytes) {
    set_up(bytes);
}

void reload_memory() {
    release_arena();
}

std::size_t memory_size() {
    return std::size_t(ready().paragraphs) * paragraph;
}

}  // namespace dos
