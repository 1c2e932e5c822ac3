// The prompts and the More prompt on a remote call: every answer of the More
// prompt, what the caller sees of it, the stacked-command line it leaves,
// the screen resynchronisation, the colour kept, the endless re-asking that
// ends the call; the pause and the prompts' non-stop suffix; the paging
// counter's hold below the stopped range.
#include "kit/input/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/input/input_fixture.h"
#include "kit/support/readbas.h"
#include "platform/dos/dos_names.h"
#include "support/temp_dir.h"
#include "support/text_view.h"

namespace {

using test::count_of;
using test::visible;

// Options text as it is sent after "More: ". The colour test compares it byte for byte, so the
// closing space counts.
const std::string more_options = "(Enter) or (Y)es, (N)o, (NS)non-stop? ";

// With a page length of 23 the prompt falls due at a line_count of 24, and a non-expert caller
// gets the pauses too. Tests that need other values set them in their own rows.
class Prompts : public input_test::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        dos::names_forget_all();
        user.user_rec.ur_page_length = 23;
        user.user_rec.ur_expert = 'N';
    }
    void TearDown() override {
        InputTest::TearDown();
        dos::names_forget_all();
    }
    // A page just filled: the next check asks.
    void page_full() { output.line_count = 24; }

    // Built before SetUp and destroyed after TearDown, so the directory outlives the test body.
    // The DOS names are forgotten on both sides, so none learned in one test is carried into the
    // next.
    test::work_dir dir;
};

TEST_F(Prompts, EveryAnswerOfTheMorePrompt) {
    // The "?" row needs this file: its text has to appear once there and in no other row.
    dir.write("OSPMORE", "MORE HELP TEXT\r\n");
    // In line_count, 1 is a fresh page, 1000 is the stopped range and -30000 is non-stop: counting
    // up from there, a 23-line page is not full for another 30,024 lines.
    struct row {
        std::string typed;  // every answer, each ended by CR
        bool stops;
        std::int16_t line_count;
        std::string cmd_line;  // afterwards
        int prompts;           // showings of "More:"
    } rows[] = {
        {"\r", false, 1, "", 1},
        {"Y\r", false, 1, "", 1},
        {"yes\r", false, 1, "", 1},
        {"N\r", true, 1000, "", 1},
        {"NO\r", true, 1000, "", 1},
        // Its second letter is O: a plain No.
        {"NONSTOP\r", true, 1000, "", 1},
        {"NS\r", false, -30000, "", 1},
        {"NSX\r", false, -30000, "", 1},
        {"?\r\r", false, 1, "", 2},
        {"F\rY\r", false, 1, "", 2},
        // Any other answer stops, and is the caller's next command.
        {"X\r", true, 1000, "X", 1},
        {"N Q\r", true, 1000, "Q", 1},
        {"Y Q\r", false, 1, "", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(visible(r.typed));
        // The rows share one call, so keys and command words left by one row must be cleared
        // before the next.
        reset_keys();
        cmd.cmd_line.clear();
        cmd.cmd_word.clear();
        page_full();
        caller->type(r.typed);
        const bool stops = more_prompt();
        // Read once and kept, because sent() hands over only what has arrived since it was last
        // called.
        const std::string shown = sent();
        EXPECT_EQ(stops, r.stops);
        EXPECT_EQ(output.line_count, r.line_count);
        EXPECT_EQ(cmd.cmd_line, r.cmd_line);
        EXPECT_EQ(count_of(shown, "More:"), r.prompts) << visible(shown);
        EXPECT_EQ(count_of(shown, "MORE HELP TEXT"), r.typed[0] == '?' ? 1 : 0);
        EXPECT_FALSE(input.call_ended);
    }
}

// The counterpart of the "N Q" row above: an answer that goes on drops its extra words, and the
// command line and current word from before the prompt come back unchanged.
TEST_F(Prompts, AnAnswerAtTheMorePromptLeavesThePendingCommandsAlone) {
    cmd.cmd_line = "PENDING WORDS";
    cmd.cmd_word = "LAST";
    page_full();
    caller->type("Y EXTRA\r");
    EXPECT_FALSE(more_prompt());
    EXPECT_EQ(cmd.cmd_line, "PENDING WORDS");
    EXPECT_EQ(cmd.cmd_word, "LAST");
}

// The prompt falls due at page length plus one: 23 asks at 24, and 6 asks at 7. Lengths 5 and 0 do
// not ask even at 24, and neither no_pause nor a non-stop count lets it through.
TEST_F(Prompts, NoPromptUntilThePageIsFull) {
    struct row {
        int page;
        std::int16_t line_count;
        bool no_pause;
        bool asks;
    } rows[] = {
        {23, 23, false, false},     {23, 24, false, true}, {23, 24, true, false},
        {5, 24, false, false},      {0, 24, false, false}, {6, 7, false, true},
        {23, -30000, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("page " + std::to_string(r.page) + " line_count " +
                     std::to_string(r.line_count) + (r.no_pause ? " no pause" : ""));
        user.user_rec.ur_page_length = static_cast<std::uint8_t>(r.page);
        door.no_pause = r.no_pause;
        output.line_count = r.line_count;
        // Typed for every row, so a prompt that should not appear is still answered and shows up
        // as a wrong count.
        caller->type("\r");
        EXPECT_FALSE(more_prompt());
        const std::string shown = sent();
        EXPECT_EQ(count_of(shown, "More:"), r.asks ? 1 : 0) << visible(shown);
        // Without a prompt the CR was not read, and the next row would take it as its own answer.
        if (!r.asks) caller->script.clear();
    }
    door.no_pause = false;
}

// The caller logged on at 13:00 with 60 minutes, so 13:05 leaves 55. Run mode K sends the prompt
// without the time.
TEST_F(Prompts, TheCallerSeesTheTimeLeftAndThePromptInTheirColours) {
    output.ansi_mode = true;
    for (char mode : {'-', 'K'}) {
        SCOPED_TRACE(std::string("run mode ") + mode);
        door.run_mode = mode;
        clock.set(1991, 4, 1, 13, 5, 0);
        page_full();
        caller->type("\r");
        EXPECT_FALSE(more_prompt());
        const std::string shown = sent();
        const std::string time = "\x1b[0;1;33m(\x1b[0;1;31m55 left\x1b[0;1;33m) ";
        const std::string prompt = "\x1b[0;1;33mMore: \x1b[0;1;32m" + more_options;
        // Only the head of the output is compared, cut to the length expected for the mode; what
        // follows the prompt is not checked here.
        EXPECT_EQ(
            visible(shown.substr(0, mode == 'K' ? prompt.size() : time.size() + prompt.size())),
            visible(mode == 'K' ? prompt : time + prompt));
    }
    door.run_mode = '-';
}

// The prompt sends colours of its own, so the earlier code has to be the last thing sent, and
// current_colour has to agree with it.
TEST_F(Prompts, TheColourBeforeThePromptIsInForceAfterIt) {
    output.ansi_mode = true;
    const pstring<30> white_on_blinking_blue = colour_code("0;1;37;5;44");
    page_full();
    caller->type("\r");
    EXPECT_FALSE(more_prompt());
    const std::string shown = sent();
    const std::string tail = white_on_blinking_blue.str();
    // Stops the test on short output, where the unsigned subtraction below would wrap.
    ASSERT_GE(shown.size(), tail.size());
    EXPECT_EQ(visible(shown.substr(shown.size() - tail.size())), visible(tail));
    EXPECT_EQ(output.current_colour, white_on_blinking_blue);
}

// The count is taken again from the cursor before the page is checked: row 10 gives 11, under 24,
// so the 50 that would have asked is discarded.
TEST_F(Prompts, APagePlacedByCursorMovesCountsFromTheCursorRow) {
    ansi_goto(1, 10);
    EXPECT_TRUE(local_screen.cursor_moved);
    output.line_count = 50;
    EXPECT_FALSE(more_prompt());
    EXPECT_EQ(output.line_count, 11);
    EXPECT_EQ(count_of(sent(), "More:"), 0);
}

// Nineteen "F" answers bring up the twentieth showing, which ends the call although a valid "Y" is
// waiting.
TEST_F(Prompts, TheTwentiethShowingInOnePauseEndsTheCall) {
    std::string answers;
    for (int i = 0; i < 19; ++i) answers += "F\r";
    caller->type(answers + "Y\r");
    // Any nonzero value will do: it shows that the prompt counts its own errors apart, since
    // carrying on from 3 would end the call before the twentieth showing.
    errors.input_error_count = 3;
    page_full();
    EXPECT_TRUE(more_prompt());
    EXPECT_TRUE(input.call_ended);
    const std::string shown = sent();
    EXPECT_EQ(count_of(shown, "More:"), 20);
    EXPECT_EQ(count_of(shown, "Excessive Input Errors!"), 1);
    EXPECT_EQ(errors.input_error_count, 3) << "the count from before the prompt is back";
    EXPECT_TRUE(more_prompt()) << "an ended call stops every output";
}

// NS counts only as the last word, after a space or a semicolon and in either case. Both prompts
// strip it, but after press_enter the count is 1, while ask_none leaves non-stop on.
TEST_F(Prompts, TheNonStopSuffixAtEachKindOfPrompt) {
    struct row {
        std::string typed;
        bool plain;  // ask_none rather than press_enter
        std::string cmd_line;
        std::int16_t line_count;
    } rows[] = {
        {"D NS\r", false, "D", 1},
        {"D NS\r", true, "D", -30000},
        {"d;ns\r", true, "D", -30000},
        {"ABC NS X\r", false, "ABC NS X", 1},
        // The line input counts from 1, and the answer ends the line.
        {"ABC NS X\r", true, "ABC NS X", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed + (r.plain ? " ask_none" : " press_enter"));
        // A start value that no row expects, so an untouched count fails.
        output.line_count = 5;
        caller->type(r.typed);
        if (r.plain) {
            ask_none("Which?");
        } else {
            press_enter();
        }
        const std::string shown = sent();
        EXPECT_EQ(cmd.cmd_line, r.cmd_line);
        EXPECT_EQ(output.line_count, r.line_count);
        EXPECT_NE(shown.find(r.plain ? "Which? (Enter)=none? " : "Press (Enter) to continue: "),
                  std::string::npos)
            << visible(shown);
    }
}

// Semicolon and comma both separate words, and the line is upper-cased. Each next_word takes one
// word off the front of cmd_line, and a numeric word also sets cmd_word_value.
TEST_F(Prompts, AStackedAnswerGivesItsWordsToTheNextPrompts) {
    caller->type("dir;5,y\r");
    ask_plain("Command?", "");
    next_word();
    EXPECT_EQ(cmd.cmd_word, "DIR");
    next_word();
    EXPECT_EQ(cmd.cmd_word, "5");
    EXPECT_EQ(cmd.cmd_word_value, 5);
    next_word();
    EXPECT_EQ(cmd.cmd_word, "Y");
    EXPECT_EQ(cmd.cmd_line, "");
}

// Counts from 2 to 999 mean lines are on the page. 1 is an empty page, 1000 is stopped and a
// negative count is non-stop, so none of these pauses; nor does an expert caller or no_pause.
TEST_F(Prompts, PauseOnlyWhenSomethingIsOnThePage) {
    struct row {
        char expert;
        bool no_pause;
        std::int16_t line_count;
        bool pauses;
    } rows[] = {
        {'N', false, 2, true},       {'N', false, 999, true}, {'N', false, 1, false},
        {'N', false, 1000, false},   {'Y', false, 5, false},  {'N', true, 5, false},
        {'N', false, -30000, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("expert ") + r.expert + " line_count " +
                     std::to_string(r.line_count));
        user.user_rec.ur_expert = r.expert;
        door.no_pause = r.no_pause;
        output.line_count = r.line_count;
        // Typed only where a pause is due, as an unread CR would answer a later row's pause.
        if (r.pauses) caller->type("\r");
        pause_if_needed();
        EXPECT_EQ(count_of(sent(), "Press (Enter) to continue:"), r.pauses ? 1 : 0);
    }
    door.no_pause = false;
}

// Five lines from 997 would reach 1002 and read as stopped output; the count goes to 998, then
// 999, and stays there.
TEST_F(Prompts, LinesWithPagingOffNeverReachTheStoppedRange) {
    output.line_count = 997;
    for (int i = 0; i < 5; ++i) newline();
    EXPECT_EQ(output.line_count, 999);
    // Every other range counts on as before.
    output.line_count = 1000;
    newline();
    EXPECT_EQ(output.line_count, 1001);
    output.line_count = -30000;
    newline();
    EXPECT_EQ(output.line_count, -29999);
    // The disconnect warning leaves the count at 2000, so this range has to go on counting as
    // well.
    output.line_count = 2000;
    newline();
    EXPECT_EQ(output.line_count, 2001);
}

}  // namespace
