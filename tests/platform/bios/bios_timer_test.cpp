#include "platform/bios/bios_timer.h"

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "tests/platform/clean_machine.h"

namespace {

class BiosTimer : public platformtest::clocked_machine {};

TEST_F(BiosTimer, TicksSinceMidnight) {
    struct row {
        int hour, minute, second, ms;
        std::uint32_t tick;
        int ms_to_next;
    };
    const row rows[] = {
        {0, 0, 0, 0, 0, 55},          {0, 0, 0, 54, 0, 1},           {0, 0, 0, 55, 1, 55},
        {1, 0, 0, 0, 65543, 37},      {12, 0, 0, 0, 786520, 55},     {12, 0, 0, 30, 786520, 25},
        {13, 45, 7, 891, 901364, 28}, {23, 59, 59, 999, 1573039, 1},
    };
    for (const row& r : rows) {
        clk.set(2024, 5, 17, r.hour, r.minute, r.second, r.ms);
        EXPECT_EQ(bios::ms_to_next_tick(), r.ms_to_next)
            << r.hour << ":" << r.minute << ":" << r.second << "." << r.ms;
        // Each row is a first read, not a poll of the row before (which
        // would wait for the next tick).
        bios::reset_timer();
        EXPECT_EQ(bios::tick_count(), r.tick)
            << r.hour << ":" << r.minute << ":" << r.second << "." << r.ms;
    }
}

TEST_F(BiosTimer, MidnightFlagIsReportedOnceAfterTheDateChanges) {
    clk.set(2024, 12, 31, 23, 59, 59, 900);
    bios::tick_count();  // whatever an earlier read left is cleared here
    // A tick later: a read of its own, not a poll that waits for midnight.
    clk.set(2024, 12, 31, 23, 59, 59, 990);
    bool midnight = true;
    EXPECT_EQ(bios::tick_count(&midnight), 1573039u);
    EXPECT_FALSE(midnight);

    clk.advance(20);
    EXPECT_EQ(bios::tick_count(&midnight), 0u);
    EXPECT_TRUE(midnight);
    clk.advance(100);
    bios::tick_count(&midnight);
    EXPECT_FALSE(midnight);

    // A read that does not look at the flag still clears it, as the BIOS does.
    clk.set(2025, 1, 2, 0, 0, 0);
    bios::tick_count();
    clk.advance(100);
    bios::tick_count(&midnight);
    EXPECT_FALSE(midnight);

    // A poll that waits past midnight reports it.
    clk.set(2024, 12, 31, 23, 59, 59, 990);
    bios::tick_count();
    EXPECT_EQ(bios::tick_count(&midnight), 0u);
    EXPECT_TRUE(midnight);
}

TEST_F(BiosTimer, RepeatedTickWaitsForTheNextTick) {
    clk.set(2024, 5, 17, 12, 0, 0, 0);
    bios::tick_count();
    const int calls = clk.idle_calls();
    // 12:00:00.000 begins tick 786520; the next begins 55 ms later, and the
    // read that waited for it gives it.
    EXPECT_EQ(bios::tick_count(), 786521u);
    EXPECT_EQ(clk.idle_calls(), calls + 1);
    EXPECT_EQ(clk.idled_ms(), 55);

    // A read that finds a new tick does not wait.
    clk.advance(60);
    EXPECT_EQ(bios::tick_count(), 786522u);
    EXPECT_EQ(clk.idle_calls(), calls + 1);
}

TEST_F(BiosTimer, PollingTheTickMovesAManualClockOn) {
    clk.set(2024, 5, 17, 12, 0, 0, 0);
    const std::uint32_t start = bios::tick_count();
    int reads = 0;
    std::uint32_t now = start;
    while ((now = bios::tick_count()) == start && reads < 1000) ++reads;
    EXPECT_EQ(now, start + 1);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(bios::tick_count(), start + 2);
}

}  // namespace
