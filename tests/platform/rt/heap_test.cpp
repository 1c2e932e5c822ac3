#include "platform/rt/heap.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/clean_machine.h"

namespace {

// A fresh machine: the run-time error report goes to the host's standard
// error only through the console hook and exit chain a program starts with.
class Heap : public platformtest::clean_machine {};

TEST_F(Heap, BlocksAreCountedInUnitsOfEightBytes) {
    rt::reset_heap(4096);
    EXPECT_EQ(rt::mem_avail(), 4096u);
    void* a = rt::get_mem(100);  // counts as 104
    std::memset(a, 0xAA, 100);
    void* b = rt::get_mem(8);
    EXPECT_EQ(rt::mem_avail(), 4096u - 104 - 8);
    EXPECT_EQ(rt::max_avail(), rt::mem_avail());
    rt::free_mem(a, 100);
    EXPECT_EQ(rt::mem_avail(), 4096u - 8);
    rt::free_mem(b, 8);
    EXPECT_EQ(rt::mem_avail(), 4096u);

    void* none = rt::get_mem(0);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(rt::mem_avail(), 4096u);
    rt::free_mem(none, 0);
    EXPECT_EQ(rt::mem_avail(), 4096u);
}

TEST_F(Heap, TheLastByteFitsAndOneMoreIsHeapOverflow) {
    rt::reset_heap(4096);
    void* a = rt::get_mem(4000);
    void* b = rt::get_mem(96);
    EXPECT_EQ(rt::mem_avail(), 0u);
    EXPECT_EXIT(rt::get_mem(1), testing::ExitedWithCode(203), "Runtime error 203 at");
    rt::free_mem(a, 4000);
    rt::free_mem(b, 96);
    rt::reset_heap(4096);
    EXPECT_EXIT(rt::get_mem(static_cast<std::size_t>(-1)), testing::ExitedWithCode(203),
                "Runtime error 203 at");
}

TEST_F(Heap, CapacityComesFromTheEnvironmentWithinItsLimits) {
    // The capacity is read once, at the first use: each case needs a process
    // that has not used the heap yet.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct heap_case {
        const char* value;  // nullptr: unset
        std::size_t capacity;
    };
    const heap_case cases[] = {
        {nullptr, 128 * 1024}, {"8192", 8192},
        {"100", 4096},         {"99999999999999999999", 16 * 1024 * 1024},
        {"64K", 128 * 1024},   {"", 128 * 1024},
    };
    for (const heap_case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("KESTREL_HEAP", c.value, 1);
                else
                    unsetenv("KESTREL_HEAP");
                std::exit(rt::mem_avail() == c.capacity ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
