/*
 * Ends child processes on purpose and checks what exit routines, run-time errors and halt leave on
 * standard error and in the exit status. EXPECT_EXIT runs its statement in a child, so the hooks
 * installed there and the halt leave the test runner untouched. A routine is hooked in through
 * install, which keeps the old head of rt::program.exit_proc in a variable; the routine puts that
 * head back when it runs. The bracketed marks in the error text therefore show which routines ran
 * and in what order.
 */
#include "platform/rt/system.h"

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rt/textfile.h"
#include "tests/platform/clean_machine.h"

namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// Exit routines in the old run-time's style: each keeps the head it found
// and puts it back when it runs.
rt::exit_routine saved_a, saved_b, saved_c;

void routine_a() {
    rt::program.exit_proc = saved_a;
    std::fputs("[A]", stderr);
}
void routine_b() {
    rt::program.exit_proc = saved_b;
    std::fputs("[B]", stderr);
}
void routine_c() {
    rt::program.exit_proc = saved_c;
    std::fputs("[C]", stderr);
}
// The head goes back before the halt, so the nested halt goes on with routine_a rather than with
// this routine again. The last mark would show only if halt returned.
void routine_b_halts() {
    rt::program.exit_proc = saved_b;
    std::fputs("[B]", stderr);
    rt::halt(7);
    std::fputs("[B after halt]", stderr);
}
// Does not restore saved_b, which holds routine_a, so the link to the older routine is lost.
void routine_b_keeps_nothing() {
    std::fputs("[B]", stderr);
}

// The old head must be saved before it is overwritten, and each hooked routine needs a variable of
// its own. After a, b and c, saved_c holds routine_b and saved_b holds routine_a.
void install(rt::exit_routine& saved, rt::exit_routine r) {
    saved = rt::program.exit_proc;
    rt::program.exit_proc = r;
}

// Each process end starts from the run-time's start state: an empty chain,
// the standard output and the console hooks as at the start.
class ExitChain : public platformtest::clean_machine {};
class RunError : public platformtest::clean_machine {};
class Halt : public platformtest::clean_machine {};

TEST_F(ExitChain, RunsNewestFirstWhileEachPutsThePreviousHeadBack) {
    EXPECT_EXIT(
        {
            install(saved_a, routine_a);
            install(saved_b, routine_b);
            install(saved_c, routine_c);
            rt::halt(3);
        },
        testing::ExitedWithCode(3), AllOf(HasSubstr("[C][B][A]"), Not(HasSubstr("Runtime"))));
}

TEST_F(ExitChain, ARoutineThatKeepsNothingEndsTheChain) {
    EXPECT_EXIT(
        {
            install(saved_a, routine_a);
            install(saved_b, routine_b_keeps_nothing);
            install(saved_c, routine_c);
            rt::halt(0);
        },
        testing::ExitedWithCode(0), AllOf(HasSubstr("[C][B]"), Not(HasSubstr("[A]"))));
}

TEST_F(ExitChain, HaltInsideARoutineRunsTheRestAndNeverReturns) {
    EXPECT_EXIT(
        {
            install(saved_a, routine_a);
            install(saved_b, routine_b_halts);
            install(saved_c, routine_c);
            rt::halt(1);
        },
        testing::ExitedWithCode(7), AllOf(HasSubstr("[C][B][A]"), Not(HasSubstr("after halt"))));
}

// 0x105 is 261, and its low byte is 5.
TEST_F(ExitChain, TheProcessEndsWithTheLowByteOfTheCode) {
    EXPECT_EXIT(rt::halt(0x105), testing::ExitedWithCode(5), "");
}

TEST_F(RunError, ReportsCodeAndAddressOnStandardError) {
    EXPECT_EXIT(rt::run_error(207), testing::ExitedWithCode(207),
                ContainsRegex("^Runtime error 207 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$"));
}

// The high 16 bits, 0012, are the segment and the low 16, ABCD, the offset.
TEST_F(RunError, ExplicitAddressIsShownAsSegmentAndOffset) {
    EXPECT_EXIT(rt::run_error_at(2, 0x0012ABCD), testing::ExitedWithCode(2),
                ContainsRegex("^Runtime error 2 at 0012:ABCD\\.\r\n$"));
}

void trap_reports_and_clears() {
    rt::program.exit_proc = saved_a;
    // The kit's trap builds its own report from these.
    if (rt::program.exit_code == 207 && (rt::program.error_addr >> 16) != 0)
        std::fputs("[trap saw 207]", stderr);
    // A zero address suppresses the message; exit_code is left alone, so the process still ends
    // with 207.
    rt::program.error_addr = 0;
}

TEST_F(RunError, ARoutineThatClearsTheAddressSuppressesTheMessage) {
    EXPECT_EXIT(
        {
            install(saved_a, trap_reports_and_clears);
            rt::run_error(207);
        },
        testing::ExitedWithCode(207),
        AllOf(HasSubstr("[trap saw 207]"), Not(HasSubstr("Runtime error"))));
}

// Leaves error_addr as it is: the new halt alone must replace both the code 106 and the message.
void trap_halts() {
    rt::program.exit_proc = saved_a;
    rt::halt(99);
}

TEST_F(RunError, ATrapThatHaltsReplacesTheRunTimesReport) {
    EXPECT_EXIT(
        {
            install(saved_a, trap_halts);
            rt::run_error(106);
        },
        testing::ExitedWithCode(99), Not(HasSubstr("Runtime error")));
}

TEST_F(Halt, HandsOnWhatTheStandardOutputStillHolds) {
    // Until the local console takes it over, handle 1 goes to standard error.
    EXPECT_EXIT(
        {
            rt::std_files.std_output.flush_func = nullptr;  // keep the text in the buffer
            rt::write(rt::std_files.std_output, "still buffered");
            std::fputs("[before halt]", stderr);
            rt::halt(0);
        },
        testing::ExitedWithCode(0), HasSubstr("[before halt]still buffered"));
}

}  // namespace
