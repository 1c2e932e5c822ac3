/*
 * Drives the in-memory line from both ends in one thread: bytes pushed are what read returns, and
 * bytes written collect until they are taken.
 */
#include "platform/line/line_pair.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LinePair, CallerSideDrivesTheLine) {
    line::pair_far_end p;
    p.push("abc");
    std::uint8_t buf[8];
    ASSERT_EQ(p.read(buf, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "ab");
    EXPECT_EQ(p.typed_left(), 1u);

    // A slow line takes what it has room for.
    p.set_room(3);
    const std::uint8_t out[5] = {'h', 'e', 'l', 'l', 'o'};
    // With room for 3 only "hel" is taken, and the next write gets 0 until the limit is lifted, so
    // a writer must go on from out + 3.
    EXPECT_EQ(p.write(out, 5), 3u);
    EXPECT_EQ(p.write(out + 3, 2), 0u);
    p.unlimited();
    EXPECT_EQ(p.write(out + 3, 2), 2u);
    EXPECT_EQ(p.take_sent(), "hello");
    EXPECT_EQ(p.sent(), "");

    p.set_cts(false);
    EXPECT_FALSE(p.cts());
    p.drop_carrier();
    EXPECT_FALSE(p.carrier());
    EXPECT_EQ(p.read(buf, 8), 0u);  // the typed 'c' is gone with the call
    // Without a carrier all 5 bytes count as taken, yet none is recorded.
    EXPECT_EQ(p.write(out, 5), 5u);
    EXPECT_EQ(p.sent(), "");
}

TEST(LinePair, OnlyADropOfARaisedDtrHangsUp) {
    line::pair_far_end p;
    p.set_dtr(false);
    EXPECT_TRUE(p.carrier());
    p.set_dtr(true);
    EXPECT_TRUE(p.dtr());
    p.set_dtr(false);
    EXPECT_FALSE(p.carrier());
    EXPECT_EQ(p.hang_ups(), 1);
}

}  // namespace
