// Heap strings take exactly length + 1 bytes of the run-time heap, give them
// back when replaced or freed, and warn on trace_out when the heap runs low.
#include "kit/support/heap_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "platform/rt/heap.h"
#include "platform/rt/textfile.h"
#include "support/text_capture.h"

namespace {

class HeapStringsTest : public testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        rt::reset_heap(16384);
        // Taken before open_as_trace, which points trace_out at the capture; saved afterwards, the
        // old target would be lost.
        saved_trace = diag.trace_out;
        trace.open_as_trace();
    }
    void TearDown() override {
        // Put back before the capture's file is closed, so trace_out does not go on naming a
        // closed file.
        diag.trace_out = saved_trace;
        rt::close(trace.file);
    }
    std::string trace_text() {
        // Without the flush, text still in the file's buffer would be absent from trace.text.
        rt::flush(trace.file);
        return trace.text;
    }

    test::text_capture trace;
    rt::text_file* saved_trace = nullptr;
};

TEST_F(HeapStringsTest, SavestrStoresLengthAndText) {
    heap_str s = nullptr;
    EXPECT_EQ(heap_view(s), "");
    savestr(s, "HELLO");
    ASSERT_NE(s, nullptr);
    // The first byte is the length and the characters start at s + 1, so HELLO takes six bytes.
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(std::memcmp(s + 1, "HELLO", 5), 0);
    EXPECT_EQ(heap_view(s), "HELLO");
    free_str(s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(trace_text(), "");
}

TEST_F(HeapStringsTest, ReplacingAndFreeingGiveTheBlocksBack) {
    const std::size_t before = rt::mem_avail();
    heap_str s = nullptr;
    savestr(s, "A LONGER FIRST TEXT");
    EXPECT_LT(rt::mem_avail(), before);
    savestr(s, "SHORT");
    EXPECT_EQ(heap_view(s), "SHORT");
    savestr(s, "");
    EXPECT_EQ(heap_view(s), "");
    EXPECT_NE(s, nullptr);  // an empty text still holds its length byte
    free_str(s);
    EXPECT_EQ(rt::mem_avail(), before);
    free_str(s);  // nothing to free
    EXPECT_EQ(rt::mem_avail(), before);
}

TEST_F(HeapStringsTest, SavestrOfItsOwnTextKeepsIt) {
    heap_str s = nullptr;
    savestr(s, "SAME TEXT");
    // The source is the very string being replaced, so its text must survive the release of the
    // old block.
    savestr(s, heap_view(s));
    EXPECT_EQ(heap_view(s), "SAME TEXT");
    free_str(s);
}

TEST_F(HeapStringsTest, TextsAreCutTo255) {
    heap_str s = nullptr;
    savestr(s, std::string(300, 'x'));
    // One length byte counts no further than 255, so the last 45 of the 300 characters are
    // dropped.
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(heap_view(s), std::string(255, 'x'));
    free_str(s);
}

TEST_F(HeapStringsTest, AppendJoinsTheOldAndTheNewText) {
    heap_str s = nullptr;
    savestr_append(s, "ABC");
    EXPECT_EQ(heap_view(s), "ABC");
    savestr_append(s, "DEF");
    EXPECT_EQ(heap_view(s), "ABCDEF");
    // The appended text is cut to 128, the whole to 255.
    savestr_append(s, std::string(200, 'y'));
    EXPECT_EQ(heap_view(s), "ABCDEF" + std::string(128, 'y'));
    savestr_append(s, std::string(128, 'z'));
    // 6 + 128 characters are there already, so only 121 of the 128 new ones fit: 134 + 121 = 255.
    EXPECT_EQ(heap_view(s).size(), 255u);
    EXPECT_EQ(heap_view(s).substr(250), "zzzzz");
    free_str(s);
}

TEST_F(HeapStringsTest, LowHeapIsReportedAndTheTextStillStored) {
    // Leave a little more than the text needs, but less than its length + 100.
    const std::size_t filler_size = rt::max_avail() - 64;
    void* filler = rt::get_mem(filler_size);
    ASSERT_LT(rt::max_avail(), 10u + 100u);
    ASSERT_GE(rt::max_avail(), 32u);
    heap_str s = nullptr;
    savestr(s, "ABCDEFGHIJ");
    EXPECT_EQ(heap_view(s), "ABCDEFGHIJ");
    EXPECT_EQ(trace_text(), "out of heap, savestr: [ABCDEFGHIJ]\r\n");
    free_str(s);
    rt::free_mem(filler, filler_size);
}

TEST_F(HeapStringsTest, NoRoomAtAllIsRunTimeError203) {
    const std::size_t filler_size = rt::max_avail() - 32;
    void* filler = rt::get_mem(filler_size);
    heap_str s = nullptr;
    // The store needs 201 bytes and about 32 are left. The exit happens in a child process, so
    // this process goes on and still has the filler to free.
    EXPECT_EXIT(savestr(s, std::string(200, 'x')), testing::ExitedWithCode(203), "");
    rt::free_mem(filler, filler_size);
}

}  // namespace
