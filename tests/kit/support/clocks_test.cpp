// The clocks read the DOS time; the delay and the time-slice release run
// against a manual clock, which moves only when the door gives up its slice.
#include "kit/support/clocks.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "kit/clean_door.h"
#include "kit/support/texts.h"
#include "platform/host/clock.h"

namespace {

class ClocksTest : public testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        host::set_clock(&clock);
    }
    void TearDown() override {
        host::set_clock(nullptr);
        clocks.multitasker = 3;
    }
    std::int64_t clock_ms() {
        host::local_time t = clock.now();
        return ((std::int64_t{t.day} * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 +
               t.millisecond;
    }

    host::manual_clock clock{1991, 4, 1, 12, 0, 0};
};

TEST_F(ClocksTest, ClocksReadTheTimeOfDay) {
    clock.set(1991, 4, 1, 13, 45, 30, 670);
    EXPECT_EQ(seconds_now(), 13 * 3600 + 45 * 60 + 30);
    EXPECT_EQ(ms_now(), 13 * 3600000 + 45 * 60000 + 30 * 1000 + 670);
    EXPECT_EQ(minutes_now(), 13 * 60 + 45);
    clock.set(1991, 4, 1, 23, 59, 59, 999);
    EXPECT_EQ(ms_now(), 86399990);  // to the hundredth, as DOS gives it
    clock.set(1991, 4, 2, 0, 0, 0, 0);
    EXPECT_EQ(seconds_now(), 0);
}

TEST_F(ClocksTest, DateAndTimeTexts) {
    struct {
        int year, month, day, hour, minute;
        const char *yymmdd, *mmddyy, *hhmm;
    } cases[] = {
        {1991, 4, 1, 9, 5, "910401", "04-01-91", "09:05"},
        {1999, 12, 31, 23, 59, "991231", "12-31-99", "23:59"},
        {2005, 6, 25, 0, 0, "050625", "06-25-05", "00:00"},
    };
    for (const auto& c : cases) {
        clock.set(c.year, c.month, c.day, c.hour, c.minute, 0);
        EXPECT_EQ(today_yymmdd(), c.yymmdd) << c.year;
        EXPECT_EQ(today_mmddyy(), c.mmddyy) << c.year;
        EXPECT_EQ(now_hhmm(), c.hhmm) << c.year;
    }
}

TEST_F(ClocksTest, MultitaskerIsDetectedOnFirstYield) {
    EXPECT_EQ(clocks.multitasker, 3);
    yield_slice();
    // The virtual PC answers the TopView/DESQview query.
    EXPECT_EQ(clocks.multitasker, 0);
    clocks.multitasker = 3;
    detect_multitasker();
    EXPECT_EQ(clocks.multitasker, 0);
}

TEST_F(ClocksTest, DelayWaitsTheTime) {
    const std::int64_t start = clock_ms();
    delay_ms(534);
    const std::int64_t waited = clock_ms() - start;
    EXPECT_GT(waited, 534);
    // Each release waits at most a timer tick: the delay overshoots by less
    // than two of them.
    EXPECT_LT(waited, 534 + 110);
}

// The DOS time counts hundredths: wherever within one the delay starts, it
// is one wait, ending in the hundredth after its end.
TEST_F(ClocksTest, ADelayIsOneWaitWhereverInAHundredthItStarts) {
    const struct {
        int start_ms;  // of the second
        int delay;
    } cases[] = {{570, 534}, {573, 534}, {575, 534}, {579, 534}, {0, 1},
                 {5, 1},     {9, 100},   {990, 20},  {994, 534}};
    for (const auto& c : cases) {
        clock.set(1991, 4, 1, 12, 0, 0, c.start_ms);
        const int calls = clock.idle_calls();
        const std::int64_t start = clock_ms();
        delay_ms(c.delay);
        const std::int64_t waited = clock_ms() - start;
        EXPECT_EQ(clock.idle_calls() - calls, 1) << c.start_ms << " + " << c.delay;
        EXPECT_GT(waited, c.delay) << c.start_ms << " + " << c.delay;
        EXPECT_LE(waited, c.delay + 10) << c.start_ms << " + " << c.delay;
    }
}

TEST_F(ClocksTest, ZeroDelayStillGivesUpTheSlice) {
    const int calls = clock.idle_calls();
    const std::int64_t start = clock_ms();
    delay_ms(0);
    EXPECT_GT(clock.idle_calls(), calls);
    EXPECT_GT(clock_ms(), start);
}

TEST_F(ClocksTest, DelayAcrossMidnightReturnsWhenMidnightPasses) {
    clock.set(1991, 4, 1, 23, 59, 59, 800);
    const std::int64_t start = clock_ms();
    delay_ms(60000);
    const std::int64_t waited = clock_ms() - start;
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 1000);
    EXPECT_LT(ms_now(), 1000);
}

TEST_F(ClocksTest, WithoutAMultitaskerNothingIsCalled) {
    clocks.multitasker = 2;
    const int calls = clock.idle_calls();
    yield_slice();
    EXPECT_EQ(clock.idle_calls(), calls);
    EXPECT_EQ(clocks.multitasker, 2);
}

}  // namespace
