/*
 * Checks the DOS services against the host and processor state behind them. Date and time come
 * from whichever host clock is installed, and the vectors are the processor's own table. The
 * environment is a separate copy taken by reload_environment(), so a fixture must change the
 * host's variables first and reload afterwards. The program arguments are kept state too, replaced
 * by a new set_arguments() call.
 */
#include "platform/dos/dos_system.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/host/clock.h"
#include "tests/platform/clean_machine.h"

namespace {

class DosSystem : public platformtest::clean_machine {};

TEST_F(DosSystem, VersionIsFiveZero) {
    const std::uint16_t v = dos::version();
    EXPECT_EQ(v & 0xFF, 5) << "major in the low byte";
    EXPECT_EQ(v >> 8, 0);
}

TEST_F(DosSystem, DateAndTimeFromThePlatformClock) {
    // 29 February 2024 was a Thursday, day 4 when Sunday is 0. The 891 ms come out as 891 / 10 =
    // 89 hundredths.
    host::manual_clock clk(2024, 2, 29, 13, 45, 7, 891);
    host::set_clock(&clk);
    const dos::date d = dos::get_date();
    const dos::time t = dos::get_time();
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(d.day_of_week, 4);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 7);
    EXPECT_EQ(t.hundredths, 89);

    // One millisecond past the end of 1999 carries into the year, the weekday and the hour: 1
    // January 2000, a Saturday (6).
    clk.set(1999, 12, 31, 23, 59, 59, 999);
    clk.advance(1);
    EXPECT_EQ(dos::get_date().year, 2000);
    EXPECT_EQ(dos::get_date().day_of_week, 6);
    EXPECT_EQ(dos::get_time().hour, 0);
    // The installed clock is a local of this test, so it has to be withdrawn before it goes out of
    // scope.
    host::set_clock(nullptr);
}

TEST_F(DosSystem, BreakCheckFlag) {
    EXPECT_FALSE(dos::get_break_check());
    dos::set_break_check(true);
    EXPECT_TRUE(dos::get_break_check());
    dos::set_break_check(false);
    EXPECT_FALSE(dos::get_break_check());
}

void isr() {}

TEST_F(DosSystem, VectorsAreTheProcessorsTable) {
    // Written through one interface and read through the other, both ways round; the second write
    // also leaves the vector empty again.
    dos::set_vector(0x0C, isr);
    EXPECT_EQ(cpu::get_vector(0x0C), isr);
    cpu::set_vector(0x0C, nullptr);
    EXPECT_EQ(dos::get_vector(0x0C), nullptr);
}

class DosEnvironment : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        ::setenv("KESTREL_T_ONE", "C:\\PCB;a=b", 1);
        ::setenv("KESTREL_T_EMPTY", "", 1);
        ::unsetenv("KESTREL_T_NONE");
        dos::reload_environment();
    }
    void TearDown() override {
        ::unsetenv("KESTREL_T_ONE");
        ::unsetenv("KESTREL_T_EMPTY");
        ::unsetenv("KESTREL_T_NEW");
        // Reloading once the host's variables are gone keeps them, and a test's own edits to the
        // table, out of later tests.
        dos::reload_environment();
    }
};

TEST_F(DosEnvironment, CopiedFromTheHost) {
    EXPECT_EQ(dos::getenv("KESTREL_T_ONE"), "C:\\PCB;a=b");
    // A missing name also reads as an empty string, so env_exists() is what tells the two apart.
    EXPECT_TRUE(dos::env_exists("KESTREL_T_EMPTY"));
    EXPECT_EQ(dos::getenv("KESTREL_T_EMPTY"), "");
    EXPECT_FALSE(dos::env_exists("KESTREL_T_NONE"));
    EXPECT_EQ(dos::getenv("KESTREL_T_NONE"), "");
    // Exact names only: no case folding, no prefixes.
    EXPECT_FALSE(dos::env_exists("kestrel_t_one"));
    EXPECT_FALSE(dos::env_exists("KESTREL_T_ON"));
    EXPECT_FALSE(dos::env_exists(""));

    // The table is a copy: later host changes are not seen.
    ::setenv("KESTREL_T_NEW", "x", 1);
    EXPECT_FALSE(dos::env_exists("KESTREL_T_NEW"));
}

TEST_F(DosEnvironment, ChangesStayInTheTable) {
    dos::setenv("KESTREL_T_ONE", "changed");
    dos::setenv("KESTREL_T_NEW", "new");
    dos::unsetenv("KESTREL_T_EMPTY");
    EXPECT_EQ(dos::getenv("KESTREL_T_ONE"), "changed");
    EXPECT_EQ(dos::getenv("KESTREL_T_NEW"), "new");
    EXPECT_FALSE(dos::env_exists("KESTREL_T_EMPTY"));
    EXPECT_STREQ(std::getenv("KESTREL_T_ONE"), "C:\\PCB;a=b");
    EXPECT_EQ(std::getenv("KESTREL_T_NEW"), nullptr);
    EXPECT_NE(std::getenv("KESTREL_T_EMPTY"), nullptr);
}

class DosArguments : public platformtest::clean_machine {};

TEST_F(DosArguments, ProgramPathAndArguments) {
    EXPECT_EQ(dos::param_count(), 0) << "none before they are set";
    const char* argv[] = {"C:\\DOORS\\KESTREL.EXE", "RATIO.CFG", "C:\\PCB\\NODE1", "LOCAL"};
    dos::set_arguments(4, argv);
    EXPECT_EQ(dos::param_count(), 3);
    EXPECT_EQ(dos::param_str(0), "C:\\DOORS\\KESTREL.EXE");
    EXPECT_EQ(dos::param_str(1), "RATIO.CFG");
    EXPECT_EQ(dos::param_str(3), "LOCAL");
    EXPECT_EQ(dos::param_str(4), "");
    EXPECT_EQ(dos::param_str(-1), "");

    // The count leaves out the program path, so one entry means no arguments, and the earlier
    // RATIO.CFG is no longer found.
    dos::set_arguments(1, argv);
    EXPECT_EQ(dos::param_count(), 0);
    EXPECT_EQ(dos::param_str(1), "");
    dos::set_arguments(0, nullptr);
    EXPECT_EQ(dos::param_count(), 0);
    EXPECT_EQ(dos::param_str(0), "");
}

}  // namespace
