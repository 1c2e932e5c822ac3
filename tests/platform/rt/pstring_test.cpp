#include "platform/rt/pstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Pstring, AssignmentAndAppendCutAtTheMaximum) {
    pstring<5> s("abcdefgh");
    EXPECT_EQ(s, "abcde");
    EXPECT_EQ(s.raw()[0], 5);  // the length byte leads, as the old run-time laid it out
    s = "xy";
    s.append("1234");
    EXPECT_EQ(s, "xy123");
    s.push_back('!');
    EXPECT_EQ(s, "xy123");
    s = std::string_view{};  // an empty view with no data is fine
    EXPECT_TRUE(s.empty());
    s.append(std::string_view{});
    EXPECT_TRUE(s.empty());
}

TEST(Pstring, BytesAreKeptWhateverTheyAre) {
    const char raw[] = {'a', '\0', '\x1a', '\xff'};
    pstring<10> s(std::string_view(raw, 4));
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[1], '\0');
    EXPECT_EQ(static_cast<unsigned char>(s[3]), 0xFF);
}

TEST(Pstring, CopiesBetweenSizesCut) {
    pstring<255> big(std::string(200, 'q'));
    pstring<50> small = big;
    EXPECT_EQ(small.size(), 50u);
    big = small;
    EXPECT_EQ(big.size(), 50u);
}

TEST(Pstring, EraseAndInsertStayInside) {
    pstring<6> s("abcdef");
    s.erase(4, 100);
    EXPECT_EQ(s, "abcd");
    s.erase(10);  // past the end: nothing
    EXPECT_EQ(s, "abcd");
    s.insert(1, "XYZ");  // what passes the maximum falls off the end
    EXPECT_EQ(s, "aXYZbc");
    s.insert(99, "!");
    EXPECT_EQ(s, "aXYZbc");
}

TEST(Pstring, ConcatenationCutsAt255) {
    pstring<200> a(std::string(200, 'a'));
    pstring<100> b(std::string(100, 'b'));
    string255 c = a + b;
    EXPECT_EQ(c.size(), 255u);
    EXPECT_EQ(c[254], 'b');
    EXPECT_EQ((pstring<3>("ab") + 'c'), "abc");
    EXPECT_EQ(("x" + pstring<3>("yz")), "xyz");
}

}  // namespace
