/*
 * Checks the DOS paragraph allocator by calling alloc, free and resize and comparing carry, ax and
 * dx with exact numbers, then checks how segments and host pointers map to each other. The fixture
 * rebuilds a 64 paragraph arena before a test runs, so expected segments can be written relative
 * to the first block. A block of n paragraphs costs n + 1, because its control block comes out of
 * the same arena, and the sums below follow from that. The last test swaps the small arena for
 * ones sized by an environment variable, and the overrun test differs between builds with and
 * without AddressSanitizer.
 */
#include "platform/dos/dos_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos/dos_system.h"
#include "tests/platform/clean_machine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The question sits in a nested #if because a preprocessor
// without that macro could not parse the call.
#define TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TEST_ASAN)
#define TEST_ASAN 1
#endif

namespace {

// A small arena: 64 paragraphs below the 640 K line, so segment 9FC0h holds
// the first control block and the first block starts at 9FC1h.
constexpr std::uint16_t first = 0x9FC1;

class DosMemory : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        dos::reset_memory(64 * 16);
    }
    void TearDown() override {
        // The variable has to go before the reload, which reads it; otherwise the last size a test
        // set would outlive the test.
        dos::unsetenv("KESTREL_DOS_MEMORY");
        dos::reload_memory();
    }
    // Returns the block's segment. A failed allocation is reported but does not stop the test, and
    // the value returned is then the error code.
    static std::uint16_t alloc_ok(std::uint16_t paragraphs) {
        const dos::result r = dos::alloc(paragraphs);
        EXPECT_FALSE(r.carry) << paragraphs << " paragraphs";
        return r.ax;
    }
    // Asks for more paragraphs than any arena here holds, so the call must fail and dx gives the
    // largest free block. Nothing is allocated.
    static std::uint16_t largest() {
        const dos::result r = dos::alloc(0xFFFF);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, dos::err_insufficient_memory);
        return r.dx;
    }
};

TEST_F(DosMemory, FirstFitWithAControlBlockBeforeEachBlock) {
    EXPECT_EQ(largest(), 63);
    EXPECT_EQ(alloc_ok(10), first);
    EXPECT_EQ(alloc_ok(5), first + 11);
    EXPECT_EQ(alloc_ok(3), first + 17);
    // 64 - (1+10) - (1+5) - (1+3) - 1 control block for the rest.
    EXPECT_EQ(largest(), 42);
    // One paragraph short of the rest leaves a free control block alone, which
    // still answers an allocation of nothing.
    EXPECT_EQ(alloc_ok(41), first + 21);
    EXPECT_EQ(largest(), 0);
    // The empty block's control block is the arena's last paragraph, so its segment is A000h, just
    // past the end.
    EXPECT_EQ(alloc_ok(0), first + 63);
    const dos::result r = dos::alloc(0);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.dx, 0);
}

TEST_F(DosMemory, FreeCoalescesNeighbours) {
    // With control blocks these take 11 + 6 + 4 + 43 = 64 paragraphs, so no free tail can hide
    // what the frees below produce.
    const std::uint16_t a = alloc_ok(10), b = alloc_ok(5), c = alloc_ok(3), d = alloc_ok(42);
    EXPECT_FALSE(dos::free(b).carry);
    EXPECT_EQ(largest(), 5);
    EXPECT_FALSE(dos::free(a).carry);
    EXPECT_EQ(largest(), 16) << "a and b as one block: 10 + 1 + 5";
    EXPECT_EQ(alloc_ok(16), a);
    EXPECT_FALSE(dos::free(a).carry);
    EXPECT_FALSE(dos::free(c).carry);
    EXPECT_EQ(largest(), 20) << "a, b and c below d";
    EXPECT_FALSE(dos::free(d).carry);
    EXPECT_EQ(largest(), 63);
}

TEST_F(DosMemory, FirstFitTakesTheLowestHoleThatFits) {
    const std::uint16_t a = alloc_ok(4);
    // The one-paragraph blocks stay allocated to keep the holes from merging.
    alloc_ok(1);
    const std::uint16_t c = alloc_ok(8);
    alloc_ok(1);
    EXPECT_FALSE(dos::free(a).carry);
    EXPECT_FALSE(dos::free(c).carry);
    EXPECT_EQ(alloc_ok(6), c) << "too big for the first hole";
    // This leaves 4 - 3 - 1 = 0 paragraphs in the first hole, so the next request has to pass it
    // by.
    EXPECT_EQ(alloc_ok(3), a) << "the first hole, though the rest of c's would fit";
    EXPECT_EQ(alloc_ok(1), c + 7) << "what is left of c's hole";
}

TEST_F(DosMemory, FreeRejectsWhatIsNoBlock) {
    const std::uint16_t a = alloc_ok(4);
    // In order: zero, a segment outside the arena, a's control block, the inside of a, the free
    // block behind a, and the highest segment.
    const std::uint16_t bad[] = {
        0, 0x1234, std::uint16_t(a - 1), std::uint16_t(a + 1), std::uint16_t(a + 5), 0xFFFF};
    for (std::uint16_t s : bad) {
        const dos::result r = dos::free(s);
        EXPECT_TRUE(r.carry) << std::hex << s;
        EXPECT_EQ(r.ax, dos::err_invalid_block) << std::hex << s;
        EXPECT_EQ(dos::resize(s, 1).ax, dos::err_invalid_block) << std::hex << s;
    }
    EXPECT_FALSE(dos::free(a).carry);
    EXPECT_TRUE(dos::free(a).carry) << "freed twice";
    EXPECT_EQ(largest(), 63);
}

TEST_F(DosMemory, ResizeInPlace) {
    const std::uint16_t a = alloc_ok(10);
    const std::uint16_t b = alloc_ok(5);
    std::memcpy(dos::segment_pointer(a), "KEEP", 4);

    // Shrinking frees the tail: its first paragraph is the new control block.
    EXPECT_FALSE(dos::resize(a, 4).carry);
    EXPECT_EQ(alloc_ok(5), a + 5);

    // Growing needs the free block after it.
    EXPECT_FALSE(dos::free(a + 5).carry);
    // The limit is 4 paragraphs of a, 1 reclaimed control block and 5 free ones, as b blocks the
    // way beyond.
    const dos::result too_big = dos::resize(a, 12);
    EXPECT_TRUE(too_big.carry);
    EXPECT_EQ(too_big.ax, 8);
    EXPECT_EQ(too_big.dx, 10) << "the most this block can have";
    EXPECT_FALSE(dos::resize(a, 10).carry);
    EXPECT_EQ(std::memcmp(dos::segment_pointer(a), "KEEP", 4), 0);
    EXPECT_EQ(dos::segment_pointer(b), dos::segment_pointer(a) + 11 * 16);

    // The last block can grow to the end of the arena, and shrink back.
    const dos::result end = dos::resize(b, 0xFFFF);
    EXPECT_TRUE(end.carry);
    EXPECT_EQ(end.dx, 64 - 11 - 1);
    EXPECT_FALSE(dos::resize(b, 52).carry);
    EXPECT_EQ(largest(), 0);
    EXPECT_FALSE(dos::resize(b, 2).carry);
    // 52 - 2 leaves 50 paragraphs, one of which becomes the control block.
    EXPECT_EQ(largest(), 49);
}

TEST_F(DosMemory, PointersAndSegments) {
    const std::uint16_t a = alloc_ok(2), b = alloc_ok(1);
    std::uint8_t* pa = dos::segment_pointer(a);
    std::uint8_t* pb = dos::segment_pointer(b);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pb - pa, 3 * 16);
    EXPECT_EQ(dos::pointer_segment(pa), a);
    EXPECT_EQ(dos::pointer_segment(pb), b);
    // Zero means no segment: only the exact start of an allocated block maps back.
    EXPECT_EQ(dos::pointer_segment(pa + 1), 0);
    EXPECT_EQ(dos::pointer_segment(pa + 16), 0) << "inside a block, not its start";
    int local = 0;
    EXPECT_EQ(dos::pointer_segment(&local), 0);
    EXPECT_EQ(dos::pointer_segment(nullptr), 0);
    EXPECT_EQ(dos::segment_pointer(0), nullptr);
    EXPECT_EQ(dos::segment_pointer(a + 1), nullptr);
    EXPECT_FALSE(dos::free(a).carry);
    EXPECT_EQ(dos::segment_pointer(a), nullptr);
    EXPECT_EQ(dos::pointer_segment(pa), 0);
}

#ifndef NDEBUG
TEST_F(DosMemory, FreshBlocksAreNotZeroed) {
    const std::uint16_t a = alloc_ok(2);
    std::uint8_t* p = dos::segment_pointer(a);
    std::memset(p, 0, 32);
    // The second paragraph was zeroed above, given up here and regained by the next call, so it
    // must come back filled with CCh while the first keeps its zeros.
    EXPECT_FALSE(dos::resize(a, 1).carry);
    EXPECT_FALSE(dos::resize(a, 3).carry);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
    for (int i = 16; i < 48; ++i) EXPECT_EQ(p[i], 0xCC) << i;
    const std::uint16_t b = alloc_ok(1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dos::segment_pointer(b)[i], 0xCC) << i;
}
#endif

#ifdef TEST_ASAN
TEST_F(DosMemory, WriteBeyondABlockIsCaught) {
    // Volatile keeps the compiler from dropping stores that nothing reads.
    volatile std::uint8_t* p = dos::segment_pointer(alloc_ok(1));
    p[15] = 1;
    // The death test runs the write in a child process, so the arena here stays intact for the
    // next steps.
    EXPECT_DEATH(p[16] = 1, "use-after-poison");
    const std::uint16_t b = alloc_ok(1);
    volatile std::uint8_t* q = dos::segment_pointer(b);
    dos::free(b);
    EXPECT_DEATH(q[0] = 1, "use-after-poison");
}
#else
TEST_F(DosMemory, OverwrittenControlBlockIsReported) {
    const std::uint16_t a = alloc_ok(1);
    alloc_ok(1);
    dos::segment_pointer(a)[16] = 0;  // one byte past a: the next control block
    EXPECT_EQ(dos::alloc(1).ax, dos::err_mcb_destroyed);
    EXPECT_EQ(dos::free(a).ax, dos::err_mcb_destroyed);
}
#endif

TEST_F(DosMemory, SizeFromTheEnvironment) {
    // Up to 640 K the arena ends at A000h, so 65536 bytes, 1000h paragraphs, put the first block
    // at 9001h. Sizes round down to whole paragraphs, and values out of range or not a plain
    // number give the default.
    const struct {
        const char* value;
        std::size_t bytes;
        std::uint16_t first_segment;
    } cases[] = {
        {nullptr, 573440, 0x1401},  // 640 K less the door's own 80 K
        {"", 573440, 0x1401},
        {"65536", 65536, 0x9001},
        {" 32768 ", 32768, 0x9801},
        {"16384", 16384, 0x9C01},
        {"100001", 100000, 0xA000 - 6250 + 1},
        {"655360", 655360, 0xFFFF - 40960 + 1},  // above the 640 K line
        {"1048576", 1048560, 0x0001},
        {"16383", 573440, 0x1401},
        {"1048577", 573440, 0x1401},
        {"99999999999999999999", 573440, 0x1401},
        {"64K", 573440, 0x1401},
        {"-1", 573440, 0x1401},
    };
    for (const auto& c : cases) {
        const std::string label = c.value != nullptr ? c.value : "(unset)";
        if (c.value != nullptr)
            dos::setenv("KESTREL_DOS_MEMORY", c.value);
        else
            dos::unsetenv("KESTREL_DOS_MEMORY");
        // The new setting takes effect only here, so this must follow the change to the variable.
        dos::reload_memory();
        EXPECT_EQ(dos::memory_size(), c.bytes) << label;
        const dos::result r = dos::alloc(0xFFFF);
        EXPECT_TRUE(r.carry) << label;
        EXPECT_EQ(r.dx, c.bytes / 16 - 1) << label;
        EXPECT_EQ(alloc_ok(1), c.first_segment) << label;
    }
}

}  // namespace
