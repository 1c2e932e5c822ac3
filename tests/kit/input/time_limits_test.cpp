// Minutes online and minutes left, from the PCBOARD.SYS fields (written here
// as bytes at their offsets) and a clock set by hand.
#include "kit/input/time_limits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/pcbfiles/pcboard_sys.h"
#include "platform/host/clock.h"

namespace {

class TimeLimitsTest : public testing::Test {
  protected:
    void SetUp() override {
        host::set_clock(&clock);
        std::memset(&pcbsys_rec, ' ', sizeof pcbsys_rec);
    }
    void TearDown() override {
        host::set_clock(nullptr);
        reset_pcboard_sys();
    }
    static std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(&pcbsys_rec); }
    static void put16(std::size_t offset, std::int16_t v) {
        auto u = static_cast<std::uint16_t>(v);
        bytes()[offset] = static_cast<std::uint8_t>(u & 0xFF);
        bytes()[offset + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    static std::int16_t get16(std::size_t offset) {
        return static_cast<std::int16_t>(bytes()[offset] | (bytes()[offset + 1] << 8));
    }
    // PCBOARD.SYS offsets of the time fields.
    static constexpr std::size_t logon_minute = 52, extra_minutes = 54, time_allowed = 61,
                                 conf_minutes = 76, credit_minutes = 78, minutes_left = 109;

    void budget(std::int16_t logon, std::int16_t allowed, std::int16_t conf = 0,
                std::int16_t credit = 0, std::int16_t extra = 0) {
        put16(logon_minute, logon);
        put16(time_allowed, allowed);
        put16(conf_minutes, conf);
        put16(credit_minutes, credit);
        put16(extra_minutes, extra);
    }

    host::manual_clock clock{1991, 4, 1, 12, 0, 0};
};

TEST_F(TimeLimitsTest, MinutesOnlineAndLeft) {
    struct {
        int hour, minute;
        std::int16_t logon, allowed, conf, credit, extra;
        std::int16_t online, left;
    } cases[] = {
        {10, 45, 600, 60, 0, 0, 0, 45, 15},
        {10, 0, 600, 60, 0, 0, 0, 0, 60},
        // Logged on at 23:50; at 00:10 the call has run 20 minutes.
        {0, 10, 1430, 30, 0, 0, 0, 20, 10},
        {23, 59, 0, 1440, 0, 0, 0, 1439, 1},
        // Conference, credit and extra minutes all count, with their signs.
        {12, 30, 720, 60, -5, 10, 3, 30, 38},
        // Time used up: zero and below are kept as they come.
        {13, 0, 720, 60, 0, 0, 0, 60, 0},
        {14, 0, 720, 60, -10, 0, 0, 120, -70},
    };
    for (const auto& c : cases) {
        clock.set(1991, 4, 1, c.hour, c.minute, 30);
        budget(c.logon, c.allowed, c.conf, c.credit, c.extra);
        put16(minutes_left, 12345);
        EXPECT_EQ(minutes_online(), c.online) << c.hour << ":" << c.minute << " logon " << c.logon;
        EXPECT_EQ(time_left(), c.left) << c.hour << ":" << c.minute << " logon " << c.logon;
        EXPECT_EQ(get16(minutes_left), c.left) << "stored, " << c.hour << ":" << c.minute;
    }
}

TEST_F(TimeLimitsTest, MinutesOnlineDoesNotTouchMinutesLeft) {
    clock.set(1991, 4, 1, 10, 30, 0);
    budget(600, 60);
    put16(minutes_left, 77);
    EXPECT_EQ(minutes_online(), 30);
    EXPECT_EQ(get16(minutes_left), 77);
}

TEST_F(TimeLimitsTest, WildFieldsWrapAsSixteenBitSums) {
    clock.set(1991, 4, 1, 0, 0, 0);
    budget(0, 32767, 0, 1);
    EXPECT_EQ(time_left(), -32768);
    EXPECT_EQ(get16(minutes_left), -32768);
}

}  // namespace
