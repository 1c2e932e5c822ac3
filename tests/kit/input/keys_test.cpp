// The key wait and the line editor on a remote call: which codes a line
// takes, what each key does and sends, the stacked-command words, and the
// wait itself on a clock the test moves (the keyboard time-out and its
// bells, midnight, chat, the time limit, the carrier, the sysop's keys).
#include "kit/input/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kit/console/sysop_utilities.h"
#include "kit/input/input_fixture.h"
#include "kit/support/text_driver.h"
#include "support/temp_dir.h"
#include "support/text_view.h"

namespace {

using test::count_of;
using test::visible;

using input_test::InputTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// All 256 codes go through filter_key under both settings. A refused code comes back as 0 and a
// kept one unchanged. For example 168 becomes 0 and 169 stays, unless allow_all_chars is on, when
// nothing is changed.
TEST(FilterKey, KeepsExactlyTheTypeableCodes) {
    auto kept = [](int c) {
        return c == 8 || c == 9 || c == 13 || c == 27 || c == 28 || c == 29 || c == 31 ||
               (c >= 32 && c <= 127) || (c >= 169 && c <= 223) || (c >= 247 && c <= 250);
    };
    for (bool all : {false, true}) {
        pcbdat_config.allow_all_chars = all;
        for (int code = 0; code < 256; ++code) {
            char c = static_cast<char>(code);
            filter_key(c);
            const int want = all || kept(code) ? code : 0;
            // The cast matters where char is signed: code 200 would otherwise compare as -56 and
            // fail although it was kept.
            EXPECT_EQ(static_cast<unsigned char>(c), want) << "code " << code << " all " << all;
        }
    }
    // The setting is global, so it is put back for the tests that rely on the filter, such as the
    // refused keys of the line editor.
    pcbdat_config.allow_all_chars = false;
}

TEST(StackedWords, WordsAndTheirValues) {
    struct row {
        std::string line;
        std::vector<std::string> words;
        std::vector<int> values;
    } rows[] = {
        {"DIR;5,Y", {"DIR", "5", "Y"}, {0, 5, 0}},
        {"DIR 5", {"DIR", "5"}, {0, 5}},
        {"  A12B3  ", {"A12B3"}, {123}},
        // Empty words between delimiters are words too.
        {"A;;B", {"A", "", "B"}, {0, 0, 0}},
        {"X\x01Y", {"X", "Y"}, {0, 0}},
    };
    for (const row& r : rows) {
        cmd.cmd_line = r.line;
        for (std::size_t i = 0; i < r.words.size(); ++i) {
            next_word();
            EXPECT_EQ(cmd.cmd_word, r.words[i]) << visible(r.line) << " word " << i;
            EXPECT_EQ(cmd.cmd_word_value, r.values[i]) << visible(r.line) << " word " << i;
        }
        next_word();
        EXPECT_EQ(cmd.cmd_word, "") << visible(r.line) << ": nothing after the last word";
        EXPECT_EQ(cmd.cmd_word_value, 0);
    }
    // A stopped display goes on as the next answer is taken.
    output.line_count = 1500;
    next_word();
    EXPECT_EQ(output.line_count, 1);
    // A word taken can be given back, in front of the rest.
    cmd.cmd_line = "B C";
    cmd.cmd_word = "A";
    unget_word();
    EXPECT_EQ(cmd.cmd_line, "A B C");
    cmd.cmd_line.clear();
}

class LineInput : public InputTest {};

TEST_F(LineInput, EachKeyDoesWhatItsTableSays) {
    const std::string erase = "\b \b";
    const std::string refused = "\x18\x18\x18\b\b\b   \b\b\b";
    const std::string full = "\x07\x18\b \b";
    struct row {
        std::string label;
        std::string start;
        int max;
        bool echo;
        std::string typed;
        std::string buffer;
        std::string sent;
    } rows[] = {
        {"plain", "", 20, true, "abc\r", "abc", "abc"},
        {"the buffer is shown first and edited", "xy", 20, true, "z\r", "xyz", "xyz"},
        {"backspace and DEL", "", 20, true,
         "ab\x08"
         "c\x7f\x7f\x7f\r",
         "", "ab" + erase + "c" + erase + erase},
        {"Esc erases all", "", 20, true,
         "abc\x1b"
         "d\r",
         "d", "abc" + erase + erase + erase + "d"},
        {"LF and FF-code ignored", "", 20, true, "a\nb\xff\r", "ab", "ab"},
        {"a control key is refused", "", 20, true, "a\x01\x0c\x1e\r", "a",
         "a" + refused + refused + refused},
        {"a typed 0xE3 never arrives", "", 20, true,
         "a\xe3"
         "b\r",
         "ab", "ab"},
        {"past the maximum", "", 3, true, "abcd\r", "abc", "abc" + full},
        {"maximum 0", "", 0, true, "a\r", "", full},
        {"echo off shows dots", "", 20, false, "pw\r", "pw", ".."},
        {"130 is rejected, 179 kept", "", 20, true, "\x82\xb3\r", "\xb3", "\xb3"},
        {"Tab to 4 from 2, max 20", "ab", 20, true, "\t\r", "ab  ", "ab  "},
        {"Tab from 4 adds four", "abcd", 20, true, "\t\r", "abcd    ", "abcd    "},
        {"Tab at 9 of 10 adds one", "abcdefghi", 10, true, "\t\r", "abcdefghi ", "abcdefghi "},
        {"Tab at the maximum is refused", "abcd", 4, true, "\t\r", "abcd", "abcd" + full},
        {"a start longer than the maximum", "abcdef", 4, true, "\tg\r", "abcdef",
         "abcdef" + full + full},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        caller->type(r.typed);
        output.current_line.clear();
        string255 buffer(r.start);
        line_input(buffer, r.max, r.echo);
        EXPECT_EQ(buffer, r.buffer);
        EXPECT_EQ(visible(sent()), visible(r.sent));
        EXPECT_EQ(output.current_line, r.echo ? r.buffer : std::string(r.buffer.size(), '.'))
            << "the line as the screen has it";
    }
}

// The 77 marks leave the cursor in column 78. The a and b fill columns 78 and 79, and c moves to
// the next row, so column 80 stays free. The break exists only on the screen: the buffer is plain
// abc.
TEST_F(LineInput, TheLineBreaksBeforeTheLastColumn) {
    display_raw(std::string(77, '>'));
    // Takes away what was sent for the marks, so that the later check sees only the bytes of the
    // input itself.
    sent();
    caller->type("abc\r");
    string255 buffer;
    get_line(buffer, 20);
    EXPECT_EQ(buffer, "abc");
    EXPECT_EQ(visible(sent()), visible("ab\r\nc"));
}

TEST_F(LineInput, CtrlKFromTheCallerRedrawsThePrompt) {
    display_raw("Name? ");
    sent();
    caller->type("jo");
    caller->type_at(start_ms + 100, "\x0b");
    // Typed after the abort has been seen: what came with it is flushed.
    caller->type_at(start_ms + 1500, "e\r");
    string255 buffer;
    get_line(buffer, 20);
    EXPECT_EQ(buffer, "joe");
    // The abort is shown as it is noticed, and again as the key is taken.
    EXPECT_EQ(visible(sent()), visible("jo^K\r\n^K\r\n\rName? joe"));
    EXPECT_EQ(output.current_line, "Name? joe");
}

TEST_F(LineInput, ARedrawWithEchoOffShowsDots) {
    display_raw("Password: ");
    sent();
    caller->type("se");
    caller->type_at(start_ms + 100, "\x0b");
    caller->type_at(start_ms + 1500, "c\r");
    string255 buffer;
    line_input(buffer, 20, false);
    EXPECT_EQ(buffer, "sec");
    const std::string shown = sent();
    EXPECT_EQ(visible(shown), visible("..^K\r\n^K\r\n\rPassword: ..."));
    EXPECT_THAT(shown, Not(HasSubstr("se")));
    EXPECT_EQ(output.current_line, "Password: ...");
}

TEST_F(LineInput, AHangUpGivesTheEndOfCallCodeAfterASecondOnAModem) {
    caller->modem = true;
    caller->type("ab");
    caller->drop_at_ms = start_ms + 5000;
    string255 buffer;
    get_line(buffer, 20);
    EXPECT_EQ(buffer, "\xe3");
    EXPECT_TRUE(input.call_ended);
    // Reported a second after the drop (the line takes it and loses it).
    EXPECT_GE(caller->time_of("Carrier Lost ..."), start_ms + 6000);
    EXPECT_GE(hw::clock_ms() - start_ms, 6000);
    EXPECT_LT(hw::clock_ms() - start_ms, 7500);
    // Once ended, every wait returns at once.
    const std::int64_t now = hw::clock_ms();
    EXPECT_EQ(get_key(), key_call_ended);
    buffer = "x";
    line_input(buffer, 20, true);
    EXPECT_EQ(buffer, "\xe3");
    EXPECT_EQ(hw::clock_ms(), now);
}

// A socket, a pipe or a terminal that has gone does not come back: the
// call ends and the loss is reported at once.
TEST_F(LineInput, AHangUpOnALineThatIsNotAModemEndsTheCallAtOnce) {
    caller->type("ab");
    caller->drop_at_ms = start_ms + 5000;
    string255 buffer;
    get_line(buffer, 20);
    EXPECT_EQ(buffer, "\xe3");
    EXPECT_TRUE(input.call_ended);
    EXPECT_GE(caller->time_of("Carrier Lost ..."), start_ms + 5000);
    EXPECT_LT(hw::clock_ms() - start_ms, 5500);
}

class GetKey : public InputTest {};

TEST_F(GetKey, KeyboardTimeOutRingsInItsLastNinetySecondsThenEnds) {
    pcbdat_config.keyboard_timeout = 3;
    EXPECT_EQ(get_key(), key_call_ended);
    EXPECT_TRUE(input.call_ended);
    std::vector<std::int64_t> bells;
    for (std::int64_t t : caller->times_of('\x07')) bells.push_back(second_of(t));
    EXPECT_THAT(bells, ElementsAre(115, 118, 122, 150, 175, 178));
    EXPECT_EQ(second_of(caller->time_of("Keyboard Time Expired!")), 180);
    EXPECT_EQ(second_of(hw::clock_ms()), 180);
}

TEST_F(GetKey, ATimeOutOfManyHoursStillFires) {
    // 600 minutes: 36,000 seconds, past 16 bits and past the restart of the
    // count at 9,999 seconds.
    pcbdat_config.keyboard_timeout = 600;
    pcbsys.pcbsys_rec.ps_time_allowed.set(1000);
    EXPECT_EQ(get_key(), key_call_ended);
    EXPECT_EQ(second_of(caller->time_of("Keyboard Time Expired!")), 36000);
}

// Ten minutes are 600 seconds, well inside the caller's hour. A wait that polled without sleeping
// a full second would go far over the 640 idle calls allowed.
TEST_F(GetKey, TheWaitWakesOnceASecond) {
    pcbdat_config.keyboard_timeout = 10;
    const int calls = clock.idle_calls();
    EXPECT_EQ(get_key(), key_call_ended);
    // 600 seconds of waiting: a wake-up for each, a few for the bells.
    EXPECT_LE(clock.idle_calls() - calls, 600 + 40);
}

TEST_F(GetKey, NoTimeOutWithZeroMinutes) {
    pcbdat_config.keyboard_timeout = 0;
    pcbsys.pcbsys_rec.ps_time_allowed.set(1000);
    caller->type_at(start_ms + 3 * 3600 * 1000, "k");
    EXPECT_EQ(get_key(), 'k');
    EXPECT_FALSE(input.call_ended);
    EXPECT_EQ(caller->times_of('\x07').size(), 0u);
}

TEST_F(GetKey, MidnightRestartsTheCount) {
    clock.set(1991, 4, 1, 23, 59, 0);
    start_ms = hw::clock_ms();
    pcbsys.pcbsys_rec.ps_logon_minute.set(23 * 60 + 30);
    pcbdat_config.keyboard_timeout = 3;
    EXPECT_EQ(get_key(), key_call_ended);
    // One minute before midnight, then three full minutes from midnight.
    EXPECT_EQ(second_of(caller->time_of("Keyboard Time Expired!")), 60 + 180);
}

TEST_F(GetKey, ChatRestartsTheCountEveryMinute) {
    pcbdat_config.keyboard_timeout = 1;
    chat.chat_active = true;
    caller->type_at(start_ms + 10 * 60 * 1000, "k");
    EXPECT_EQ(get_key(), 'k');
    EXPECT_FALSE(input.call_ended);
    chat.chat_active = false;
}

TEST_F(GetKey, TimeUsedUpEndsTheCallExceptInALocalRunOrChat) {
    struct row {
        char run_mode;
        bool chat;
        bool ends;
    } rows[] = {{'-', false, true}, {'N', false, true}, {'K', false, false}, {'-', true, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("run mode ") + r.run_mode + (r.chat ? " chat" : ""));
        reset_keys();
        door.run_mode = r.run_mode;
        chat.chat_active = r.chat;
        // 13:00 + 60 minutes: the time is up at 14:00.
        clock.set(1991, 4, 1, 13, 59, 0);
        caller->type_at(hw::clock_ms() + 120 * 1000, "k");
        const std::uint8_t key = get_key();
        const std::string shown = sent();
        if (r.ends) {
            EXPECT_EQ(key, key_call_ended);
            EXPECT_TRUE(input.call_ended);
            EXPECT_EQ(count_of(shown, "Time Limit Exceeded!"), 1) << visible(shown);
        } else {
            EXPECT_EQ(key, 'k');
            EXPECT_FALSE(input.call_ended);
            EXPECT_EQ(count_of(shown, "Time Limit Exceeded!"), 0);
        }
    }
    chat.chat_active = false;
}

TEST_F(GetKey, LocalKeysTypedDuringOutputComeFirst) {
    bios::push_text("x");
    display_line("some text");
    caller->type("y");
    bios::push_text("z");
    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(get_key(), 'z');
    EXPECT_FALSE(input.last_key_remote);
    EXPECT_EQ(get_key(), 'y');
    EXPECT_TRUE(input.last_key_remote);
}

TEST_F(GetKey, SysopKeysAndALocalEndOfCallCodeAreUsedUp) {
    bios::push_key(0x3B, 0);  // F1: an extended key
    bios::push_key(0, 0xE3);
    EXPECT_EQ(get_key(), key_none);
    EXPECT_EQ(get_key(), key_none);
    EXPECT_FALSE(input.call_ended);
    caller->type("a");
    EXPECT_EQ(get_key(), 'a');
    EXPECT_TRUE(input.last_key_remote);
}

TEST_F(GetKey, ACtrlSWhileWaitingIsAKey) {
    caller->type_at(start_ms + 500, "\x13");
    EXPECT_EQ(get_key(), 0x13);
    EXPECT_FALSE(serial.tx_paused);
}

TEST_F(GetKey, KeysFromTheInputFileComeFirstUntilItsEnd) {
    test::work_dir dir;
    dir.write("KEYS", "ab\r\nc");
    assign_dos_text(feed.input_file, "KEYS");
    rt::reset(feed.input_file);
    feed.input_file_active = true;
    caller->type("z");
    std::string keys;
    for (int i = 0; i < 5; ++i) keys += static_cast<char>(get_key());
    // A line end reads as one CR; at the end the keyboards take over.
    EXPECT_EQ(visible(keys), visible("ab\rcz"));
    EXPECT_FALSE(feed.input_file_active);
    EXPECT_EQ(feed.input_file.mode, rt::text_mode::closed);
}

TEST_F(LineInput, ACallEndedByASysopKeyAnswersWithTheEndOfCallCode) {
    // F8 (the dump) is used up by get_key, and the call is over.
    caller->type("ab");
    bios::push_key(0x42, 0);
    string255 buffer;
    get_line(buffer, 20);
    EXPECT_EQ(visible(buffer.str()), "<E3>");
    EXPECT_TRUE(input.call_ended);
}

// The code is the same as for a Ctrl-K from the caller, so a redraw asked for by the program takes
// the same path through the line editor.
TEST_F(GetKey, AForcedRedrawIsCtrlK) {
    force_redraw();
    EXPECT_EQ(get_key(), key_abort);
}

}  // namespace
