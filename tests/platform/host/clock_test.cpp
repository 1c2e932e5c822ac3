/*
 * Checks the clock that code reads and idles on, in its settable form and in the form that shows
 * the host's time, plus the parser that turns a written date into milliseconds. Manual clocks are
 * mostly local objects driven directly, so their results do not depend on when the tests run. The
 * installed clock is state shared by the whole process, which is why the real-clock tests first
 * call set_clock with null. The descriptors that can end an idle are shared too, so a test that
 * adds one takes it out again before closing it.
 */
#include "platform/host/clock.h"
#include "tests/platform/clean_machine.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// The fields stand in the order of manual_clock's constructor arguments, so a table row reads like
// a written date. Months and days count from 1.
struct stamp {
    int year, month, day, hour, minute, second, ms;
};

// One addition: the clock starts at from, moves by advance_ms, which may be negative, and must
// then show to. The day of the week counts from Sunday as 0, so Thursday 2024-02-29 is 4.
struct arithmetic_case {
    stamp from;
    std::int64_t advance_ms;
    stamp to;
    int day_of_week;
};

// Turns a stamp into text so that one string comparison covers seven fields and a failure prints
// both dates in full. A four-digit year gives 23 characters, well inside the buffer.
std::string show(const stamp& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", s.year, s.month, s.day,
                  s.hour, s.minute, s.second, s.ms);
    return buf;
}

// The manual clock's idle is bounded by the devices' wake-up requests:
// none are left from another test.
class ManualClock : public platformtest::clean_machine {};

// The rows cover both leap-year exceptions: 2000 divides by 400 and has a February 29, while 2100
// divides only by 100 and goes from February 28 to March 1. The negative steps cross a month or a
// year backwards, where a remainder that keeps its sign would give wrong fields.
TEST_F(ManualClock, ArithmeticAcrossMonthsYearsAndLeapDays) {
    const arithmetic_case cases[] = {
        {{2024, 2, 28, 23, 59, 59, 999}, 1, {2024, 2, 29, 0, 0, 0, 0}, 4},
        {{2023, 2, 28, 23, 59, 59, 999}, 1, {2023, 3, 1, 0, 0, 0, 0}, 3},
        {{1999, 12, 31, 23, 59, 59, 500}, 500, {2000, 1, 1, 0, 0, 0, 0}, 6},
        {{2000, 2, 28, 12, 0, 0, 0}, 86400000, {2000, 2, 29, 12, 0, 0, 0}, 2},
        {{2100, 2, 28, 12, 0, 0, 0}, 86400000, {2100, 3, 1, 12, 0, 0, 0}, 1},
        {{1991, 4, 1, 12, 34, 56, 789}, 0, {1991, 4, 1, 12, 34, 56, 789}, 1},
        {{2024, 12, 31, 23, 0, 0, 0}, 7200000, {2025, 1, 1, 1, 0, 0, 0}, 3},
        {{2024, 1, 1, 0, 0, 0, 0}, 366LL * 86400000, {2025, 1, 1, 0, 0, 0, 0}, 3},
        {{2024, 3, 1, 0, 0, 0, 0}, -1, {2024, 2, 29, 23, 59, 59, 999}, 4},
        // Before the DOS epoch: not needed, but sound.
        {{1970, 1, 1, 0, 0, 0, 0}, -86400000, {1969, 12, 31, 0, 0, 0, 0}, 3},
        {{1600, 3, 1, 0, 0, 0, 0}, -1, {1600, 2, 29, 23, 59, 59, 999}, 2},
    };
    for (const auto& c : cases) {
        host::manual_clock clk(c.from.year, c.from.month, c.from.day, c.from.hour, c.from.minute,
                               c.from.second, c.from.ms);
        clk.advance(c.advance_ms);
        const host::local_time t = clk.now();
        // The clock's own time type is copied into a stamp so that show can print the result and
        // the expectation alike. The weekday is no part of the stamp and is compared separately.
        const stamp got{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
        EXPECT_EQ(show(got), show(c.to)) << show(c.from) << " + " << c.advance_ms << " ms";
        EXPECT_EQ(t.day_of_week, c.day_of_week) << show(c.to);
    }
}

// Fields past their range are carried into the next larger one, by the constructor and by set
// alike, rather than refused: January 32 becomes February 1.
TEST_F(ManualClock, OutOfRangeFieldsCarry) {
    host::manual_clock clk(2024, 1, 32, 0, 0, 0);
    EXPECT_EQ(clk.now().month, 2);
    EXPECT_EQ(clk.now().day, 1);
    // Month 14 of 2023 is February 2024. Its day 31 lies two days past the 29th, which is March 2,
    // and hour 24 carries that to March 3.
    clk.set(2023, 14, 31, 24, 0, 0);
    const host::local_time t = clk.now();
    EXPECT_EQ(show({t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
              "2024-03-03 00:00:00.000");
    // Month 0 is the month before January, so the year must step back with it.
    clk.set(2024, 0, 1, 0, 0, 0);
    EXPECT_EQ(clk.now().year, 2023);
    EXPECT_EQ(clk.now().month, 12);
}

// An idle of zero or less still counts as a call but adds no time, so three calls leave 15 ms
// idled. From 990 ms, those 15 reach 1005: the second, the day and the month roll over and 5 ms
// remain.
TEST_F(ManualClock, IdleMovesTheClockAndCountsCalls) {
    host::manual_clock clk(2024, 6, 30, 23, 59, 59, 990);
    clk.idle(15);
    clk.idle(0);
    clk.idle(-5);
    EXPECT_EQ(clk.idle_calls(), 3);
    EXPECT_EQ(clk.idled_ms(), 15);
    const host::local_time t = clk.now();
    EXPECT_EQ(t.month, 7);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.millisecond, 5);
    // Moving the clock by hand is not idling.
    clk.advance(1000);
    EXPECT_EQ(clk.idled_ms(), 15);
}

TEST(Clock, SetClockInstallsAndRestores) {
    host::manual_clock clk(1991, 4, 1, 8, 0, 0);
    host::set_clock(&clk);
    EXPECT_EQ(&host::current_clock(), &clk);
    EXPECT_EQ(host::current_clock().now().year, 1991);
    // The installed clock is a local object held by address, so it must be taken out before the
    // test returns, or later callers would reach a dead object.
    host::set_clock(nullptr);
    EXPECT_NE(&host::current_clock(), &clk);
}

// KESTREL_CLOCK's text: each accepted form against the local milliseconds
// of its date (days since 1970 counted by hand), each refused one against
// nothing.
TEST(ClockSetting, ReadsTheDateAndTimeAndRefusesTheRest) {
    constexpr std::int64_t day_ms = 86400000;
    constexpr std::int64_t dec_20_2026 = 20807 * day_ms;
    constexpr std::int64_t jan_1_1980 = 3652 * day_ms;
    constexpr std::int64_t dec_31_2099 = 47481 * day_ms;
    constexpr std::int64_t apr_1_1991 = 7760 * day_ms;
    // 20:23 is 1223 minutes into the day, or 73,380,000 ms.
    const std::int64_t at_20_23 = (20 * 60 + 23) * 60000;
    struct accepted_case {
        const char* text;
        std::int64_t ms;
    } accepted[] = {
        {"2026-12-20 20:23", dec_20_2026 + at_20_23},
        {"2026-12-20 20:23:00", dec_20_2026 + at_20_23},
        {"2026-12-20T20:23:45", dec_20_2026 + at_20_23 + 45000},
        {"1980-01-01 00:00", jan_1_1980},
        {"2099-12-31 23:59:59", dec_31_2099 + 86399000},
        {"1991-4-1 8:5:7", apr_1_1991 + 8 * 3600000 + 5 * 60000 + 7000},
        {" 1991-04-01 01:20", apr_1_1991 + 80 * 60000},
        {"1991-04-01  01:20", apr_1_1991 + 80 * 60000},  // the second blank before the hour
        {"1991-04-01 01: 20: 30", apr_1_1991 + 80 * 60000 + 30000},
        {"1991-+4-01 01:20", apr_1_1991 + 80 * 60000},
    };
    for (const accepted_case& c : accepted) {
        SCOPED_TRACE(c.text);
        const std::optional<std::int64_t> ms = host::parse_clock_setting(c.text);
        // Stops here on an empty result, because reading the value of an empty optional is
        // undefined.
        ASSERT_TRUE(ms.has_value());
        EXPECT_EQ(*ms, c.ms);
    }
    // Refusals fall into three groups: text that ends early or runs on, a separator or digit count
    // that does not fit, and values out of range. The years just outside 1980 to 2099 mark the
    // limits, and unlike manual_clock's fields, hour 24 or month 13 is not carried.
    const char* refused[] = {
        "",
        "2026",
        "2026-12-20",
        "2026-12-20 ",
        "2026-12-20 20",
        "2026-12-20 20:",
        "2026-12-20 20:23:",
        "2026-12-20 20:23:5x",
        "2026-12-20 20:23 ",
        "2026-12-20x20:23",
        "2026-12-20 20:23:00:00",
        "20261-12-20 20:23",  // five digits of year
        "2026-123-20 20:23",
        "2026-12-201 20:23",
        "2026-12-20 201:23",
        "2026-12-20 20:234",
        "2026/12/20 20:23",
        "- 2026-12-20 20:23",
        "2026--12-20 20:23",
        "1979-12-31 23:59",
        "2100-01-01 00:00",
        "2026-00-20 20:23",
        "2026-13-20 20:23",
        "2026-12-00 20:23",
        "2026-12-32 20:23",
        "2026-12-20 24:00",
        "2026-12-20 20:60",
        "2026-12-20 20:23:60",
        "2026-12-20 -1:23",
        "+-2026-12-20 20:23",
        "+1991-04-01 01:20",  // the sign takes one of the year's four places
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(host::parse_clock_setting(text).has_value());
    }
}

TEST(RealClock, ShowsTheHostsLocalTime) {
    host::set_clock(nullptr);
    // Read the host's clock on both sides; retry when a minute boundary fell
    // between the reads.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::time_t before = std::time(nullptr);
        host::local_time t = host::current_clock().now();
        std::time_t after = std::time(nullptr);
        std::tm a{}, b{};
        localtime_r(&before, &a);
        localtime_r(&after, &b);
        // With equal minutes on both sides, the clock's reading between them must share that
        // minute and the larger fields. With different ones it could belong to either side, so the
        // attempt is dropped.
        if (a.tm_min != b.tm_min) continue;
        // The C library counts years from 1900 and months from 0, while local_time holds them as
        // written. Seconds are left out because they may change between the reads.
        EXPECT_EQ(t.year, a.tm_year + 1900);
        EXPECT_EQ(t.month, a.tm_mon + 1);
        EXPECT_EQ(t.day, a.tm_mday);
        EXPECT_EQ(t.day_of_week, a.tm_wday);
        EXPECT_EQ(t.hour, a.tm_hour);
        EXPECT_EQ(t.minute, a.tm_min);
        EXPECT_GE(t.millisecond, 0);
        EXPECT_LE(t.millisecond, 999);
        return;
    }
    FAIL() << "the minute kept changing between reads";
}

TEST(RealClock, IdleEndsWhenADescriptorIsReady) {
    host::set_clock(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The byte is written before the idle starts, so the read end is ready from the outset and the
    // wait needs no second thread.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    host::add_idle_fd(fds[0], POLLIN);
    // Far longer than the test's time limit: only the ready pipe ends it.
    host::current_clock().idle(INT_MAX);
    // Taken out while still open: once closed, the number can be given to another file, and a
    // later idle would watch that instead.
    host::remove_idle_fd(fds[0]);
    // The wait only looks: the byte is still there for its reader.
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(fds[0]);
    close(fds[1]);
}

// A wait tells which of its descriptors it watched and found quiet, and
// when it ended, once: a ready one is not quiet, and a descriptor it did
// not watch has nothing to tell.
TEST(RealClock, AWaitTellsWhichDescriptorsItFoundQuiet) {
    host::set_clock(nullptr);
    int quiet[2], ready[2];
    ASSERT_EQ(pipe(quiet), 0);
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(write(ready[1], "x", 1), 1);
    host::add_idle_fd(quiet[0], POLLIN);
    host::add_idle_fd(ready[0], POLLIN);
    // Taken before the wait, this is the lower bound for the time the wait reports; a second
    // reading afterwards is the upper one.
    const std::int64_t before = host::real_monotonic_us();
    host::current_clock().idle(INT_MAX);
    // Starting at -1 makes the lower bound fail if the call returns true without filling it in.
    std::int64_t since = -1;
    EXPECT_TRUE(host::take_idle_quiet(quiet[0], since));
    EXPECT_GE(since, before);
    EXPECT_LE(since, host::real_monotonic_us());
    EXPECT_FALSE(host::take_idle_quiet(quiet[0], since));  // used up
    EXPECT_FALSE(host::take_idle_quiet(ready[0], since));
    EXPECT_TRUE(host::take_idle_ready(ready[0]));
    // The write end was never added, so the wait holds no answer for it although its pipe was
    // quiet.
    EXPECT_FALSE(host::take_idle_quiet(quiet[1], since));
    host::remove_idle_fd(quiet[0]);
    host::remove_idle_fd(ready[0]);
    for (int fd : {quiet[0], quiet[1], ready[0], ready[1]}) close(fd);
}

}  // namespace
