// Minutes online and minutes left, from the PCBOARD.SYS fields (written here
// as bytes at their offsets) and a clock set by hand; the event cut and its
// notice, the time limit, the sysop's time and the disconnect warnings on a
// remote call.
#include "kit/input/time_limits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/clean_door.h"
#include "kit/input/input_fixture.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "platform/host/clock.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"
#include "support/text_view.h"

namespace {

namespace at = test::pcbsys_at;
using test::count_of;
using test::visible;

class TimeLimitsTest : public testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        host::set_clock(&clock);
        std::memset(&pcbsys.pcbsys_rec, ' ', sizeof pcbsys.pcbsys_rec);
    }
    void TearDown() override {
        host::set_clock(nullptr);
        reset_pcboard_sys();
    }
    static void put16(std::size_t offset, std::int16_t v) {
        test::put16(test::bytes_of(pcbsys.pcbsys_rec), offset, static_cast<std::uint16_t>(v));
    }
    static std::int16_t get16(std::size_t offset) {
        return test::le16_signed_at(test::bytes_of(pcbsys.pcbsys_rec), offset);
    }
    void budget(std::int16_t logon, std::int16_t allowed, std::int16_t conf = 0,
                std::int16_t credit = 0, std::int16_t extra = 0) {
        put16(at::logon_minute, logon);
        put16(at::time_allowed, allowed);
        put16(at::conf_minutes, conf);
        put16(at::credit_minutes, credit);
        put16(at::extra_minutes, extra);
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
        put16(at::minutes_left, 12345);
        EXPECT_EQ(minutes_online(), c.online) << c.hour << ":" << c.minute << " logon " << c.logon;
        EXPECT_EQ(time_left(), c.left) << c.hour << ":" << c.minute << " logon " << c.logon;
        EXPECT_EQ(get16(at::minutes_left), c.left) << "stored, " << c.hour << ":" << c.minute;
    }
}

TEST_F(TimeLimitsTest, MinutesOnlineDoesNotTouchMinutesLeft) {
    clock.set(1991, 4, 1, 10, 30, 0);
    budget(600, 60);
    put16(at::minutes_left, 77);
    EXPECT_EQ(minutes_online(), 30);
    EXPECT_EQ(get16(at::minutes_left), 77);
}

TEST_F(TimeLimitsTest, WildFieldsWrapAsSixteenBitSums) {
    clock.set(1991, 4, 1, 0, 0, 0);
    budget(0, 32767, 0, 1);
    EXPECT_EQ(time_left(), -32768);
    EXPECT_EQ(get16(at::minutes_left), -32768);
}

class Event : public input_test::InputTest {
  protected:
    // Logged on at 01:00 with 60 minutes; now 01:20; an event at 02:00 that
    // wants the caller off 5 minutes before.
    void SetUp() override {
        InputTest::SetUp();
        clock.set(1991, 4, 1, 1, 20, 0);
        pcbsys.pcbsys_rec.ps_logon_minute.set(60);
        pcbdat_config.event_active = true;
        pcbdat_config.event_time = "02:00";
        pcbdat_config.event_margin = 5;
    }
};

TEST_F(Event, TheCutIsAnnouncedOnceAndHoldsTheCallerToTheEvent) {
    EXPECT_EQ(time_left(), 40);
    EXPECT_EQ(minutes_to_event(), 35);
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(sent(),
              "Time limit reduced from (40) because an event is scheduled in 35 minutes.\r\n");
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_conf_minutes.get(), -5);
    EXPECT_EQ(time_left(), 35);
    // Ten minutes on, both have fallen together; the notice is not repeated.
    clock.set(1991, 4, 1, 1, 30, 0);
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(time_left(), 25);
    EXPECT_EQ(minutes_to_event(), 25);
    // Time given by the sysop is cut back to the event at once.
    add_credit_seconds(600);
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_credit_minutes.get(), 10);
    EXPECT_EQ(time_left(), 25);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(check_event(0));
    // The event time itself has come at 02:00, not at the margin before it.
    clock.set(1991, 4, 1, 1, 59, 0);
    EXPECT_FALSE(check_event(0));
    clock.set(1991, 4, 1, 2, 0, 0);
    EXPECT_TRUE(check_event(0));
}

TEST_F(Event, TheKeepTimeSwitchLeavesTheTimeButStillTellsOfTheEvent) {
    pcbdat_config.event_keeps_time = true;
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_conf_minutes.get(), 0);
    EXPECT_EQ(time_left(), 40);
}

TEST_F(Event, WhatCountsAsTheEventTime) {
    struct row {
        std::string at;
        bool active;
        std::int16_t to_event;
        bool limits;  // the event comes before the caller's time is up
    } rows[] = {
        {"02:00", true, 35, true},
        // Earlier in the day than the logon: tomorrow's.
        {"00:30", true, 1440 + 30 - 85, false},
        {"02:00", false, 9999, false},
        // A time that cannot be read cuts nothing.
        {"2:00", true, 9999, false},
        {"0x:00", true, 9999, false},
        {"", true, 9999, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("\"" + r.at + "\"" + (r.active ? "" : " inactive"));
        pcbdat_config.event_time = r.at;
        pcbdat_config.event_active = r.active;
        pcbsys.pcbsys_rec.ps_conf_minutes.set(0);
        EXPECT_EQ(minutes_to_event(), r.to_event);
        EXPECT_EQ(check_event(1), r.limits);
        if (r.to_event == 9999) {
            EXPECT_EQ(pcbsys.pcbsys_rec.ps_conf_minutes.get(), 0);
        }
    }
}

TEST_F(Event, SysopTimeInWholeMinutes) {
    pcbdat_config.event_active = false;
    struct row {
        std::int32_t seconds;
        std::int16_t credit;
    } rows[] = {{-300, -5}, {90, 1}, {-59, 0}, {300, 5}, {-60, -1}};
    for (const row& r : rows) {
        pcbsys.pcbsys_rec.ps_credit_minutes.set(0);
        add_credit_seconds(r.seconds);
        EXPECT_EQ(pcbsys.pcbsys_rec.ps_credit_minutes.get(), r.credit) << r.seconds << " seconds";
    }
}

class Warnings : public input_test::InputTest {};

TEST_F(Warnings, OnceForEachOfTheLastFiveMinutes) {
    for (char mode : {'-', 'N', 'K'}) {
        SCOPED_TRACE(std::string("run mode ") + mode);
        reset_time_limits();
        door.run_mode = mode;
        std::string shown;
        // 13:00 + 60 minutes: 6 minutes left at 13:54, 0 at 14:00.
        for (int minute = 54; minute <= 60; ++minute) {
            clock.set(1991, 4, 1, minute == 60 ? 14 : 13, minute % 60, 0);
            disconnect_warning();
            disconnect_warning();  // the same minute again: nothing more
            shown += "[" + std::to_string(60 - minute) + "]" + sent();
        }
        if (mode != '-') {
            EXPECT_EQ(count_of(shown, "Warning"), 0) << shown;
            continue;
        }
        // Each erases the line as long as what is on it: nothing at first,
        // then the line end the last warning left.
        auto warning = [](int n, const char* end, const char* erase = "\r \r") {
            return erase + ("Warning: Automatic disconnect in (" + std::to_string(n) + ") minute") +
                   end + "\r\n\x07";
        };
        EXPECT_EQ(shown, "[6][5][4]" + warning(4, "s! ", "\r\r") + "[3]" + warning(3, "s! ") +
                             "[2]" + warning(2, "s! ") + "[1]" + warning(1, "! ") + "[0]" +
                             warning(0, "s! "));
        // The prompt is drawn again below the warning.
        EXPECT_EQ(output.line_count, 2000);
    }
    door.run_mode = '-';
}

TEST_F(Warnings, AtZeroTheWaitEndsTheCall) {
    clock.set(1991, 4, 1, 13, 59, 50);
    caller->type_at(hw::clock_ms() + 60 * 1000, "late\r");
    string255 buffer;
    get_line(buffer, 20);
    EXPECT_EQ(buffer, "\xe3");
    const std::string shown = caller->received;
    const std::size_t warned = shown.find("Warning: Automatic disconnect in (1) minute! ");
    const std::size_t ended = shown.find("Time Limit Exceeded!");
    EXPECT_NE(warned, std::string::npos) << shown;
    EXPECT_NE(ended, std::string::npos) << shown;
    EXPECT_LT(warned, ended);
}

}  // namespace
