// The output pipeline: what the caller, the local screen, the debug log, the
// printer and the caller log each receive; the colour layer; the local
// keyboard serviced on every call; the Ctrl-K abort.
#include "kit/output/output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kit/clean_door.h"
#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/commands.h"
#include "kit/output/macros.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/serial/com_port.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_printer.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/hw/cpu.h"
#include "platform/rt/textfile.h"
#include "platform/screen/screen_lib.h"
#include "support/temp_dir.h"
#include "support/text_capture.h"

namespace {

// A std::string rather than a literal, so that esc + "[0m" in the tables below joins the two.
const std::string esc = "\x1B";

// What the caller receives (through the serial driver's test hook).
std::string caller;
// SetUp hangs this on serial.com_write_hook. A plain function cannot reach a fixture member, so
// its buffer is at namespace scope and has to be emptied for each test.
void to_caller(std::string_view text) {
    caller.append(text);
}

// The PCBOARD.SYS switches are two characters with no terminating zero. Exactly two bytes are
// copied, so value must hold at least two: "-1" for on, " 0" or blanks for off. Reading one back
// needs the length given as well, as in std::string(field, 2).
void set_switch(char (&field)[2], const char* value) {
    std::memcpy(field, value, 2);
}

// Gives each test a caller on the line and a string for each receiver. The state it sets is global
// to the program, so TearDown has to undo whatever the next test or another suite could trip over.
class Output : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        reset_output();
        reset_pcboard_sys();  // ps_display "-1", printer and alarm blank
        cmd.cmd_line.clear();
        // Set after the clean start because local mode would keep all text from the caller;
        // TearDown turns it on again.
        door.local_mode = false;
        diag.debug_log_on = false;
        caller.clear();
        serial.com_write_hook = to_caller;
        test::capture_into(local_screen.local_console, local);
        bios::clear_keys();
        // A setting inherited from the environment would send printer output to a real file. The
        // time-out test depends on LPT1 having none.
        dos::unsetenv("KESTREL_LPT1");
        dos::unsetenv("KESTREL_LPT2");
    }
    void TearDown() override {
        serial.com_write_hook = nullptr;
        // The console writes into the member local, so it is closed while that string still
        // exists.
        rt::close(local_screen.local_console);
        // Tests that capture the debug log close it themselves, because their string is a local
        // variable. This closes it only if its mode says it is still open for output.
        if (diag.debug_log.mode == rt::text_mode::output) rt::close(diag.debug_log);
        // The printer files lie in dir, which is destroyed after TearDown, so they are closed
        // first.
        bios::close_printers();
        bios::clear_keys();
        dos::unsetenv("KESTREL_LPT1");
        dos::unsetenv("KESTREL_LPT2");
        reset_output();
        door.local_mode = true;
        diag.debug_log_on = false;
    }
    // What the local screen was given.
    std::string local;
    test::temp_dir dir;
};

// Every row starts with the colour "prev", which tells three outcomes apart: a valid code with
// ANSI replaces it by the sequence, a valid code without ANSI empties it, and an invalid code
// leaves it alone.
TEST_F(Output, XCodes) {
    struct row {
        const char* code;
        bool ansi;
        std::string sequence;  // also current_colour afterwards, unless
        // "unchanged" is a marker, not a colour: it means that current_colour must equal the row's
        // sequence.
        std::string colour_after = "unchanged";
    };
    // The first digit is the background and the second the foreground; in each, 8 adds blink or
    // bright to a colour from 0 to 7. DOS and ANSI number the colours differently: in C0, C is 8 +
    // 4, so blink (5) and red (41), and foreground 0 is black (30). Foreground 7 and background 0
    // are what the leading 0 already gives, so 07 is just "[0m". For ":", code 58 less 55, the
    // offset that takes "A" to 10, is 3, hence the cyan 46.
    const row rows[] = {
        {"@X07", true, esc + "[0m"},
        {"@X1F", true, esc + "[0;1;44m"},
        {"@X0E", true, esc + "[0;1;33m"},
        {"@X8F", true, esc + "[0;1;5m"},
        {"@XC0", true, esc + "[0;30;5;41m"},
        {"@X47", true, esc + "[0;41m"},
        {"@X70", true, esc + "[0;30;47m"},
        {"@X9A", true, esc + "[0;1;32;5;44m"},
        {"@XBD", true, esc + "[0;1;35;5;46m"},
        {"@XF0", true, esc + "[0;30;5;47m"},
        {"@X0F", true, esc + "[0;1m"},
        {"@X36", true, esc + "[0;33;46m"},
        {"@X25", true, esc + "[0;35;42m"},
        // The old digit arithmetic: ":" counts as 3.
        {"@X:0", true, esc + "[0;30;46m"},
        // Not two upper-case hex digits: nothing, and the colour stays.
        {"@X1f", true, "", "prev"},
        {"@Xa1", true, "", "prev"},
        {"@XG0", true, "", "prev"},
        {"@X0Z", true, "", "prev"},
        {"@Xz9", true, "", "prev"},
        {"@X/1", true, "", "prev"},
        {"@X1", true, "", "prev"},
        {"", true, "", "prev"},
        // Without ANSI a valid code yields nothing and empties the colour.
        {"@X1F", false, "", ""},
        {"@X07", false, "", ""},
        {"@XG0", false, "", "prev"},
    };
    for (const row& r : rows) {
        output.ansi_mode = r.ansi;
        output.current_colour = "prev";
        const pstring<30> got = x_code_sequence(r.code);
        const std::string after = r.colour_after == "unchanged" ? r.sequence : r.colour_after;
        EXPECT_EQ(got.str(), r.sequence) << r.code << (r.ansi ? " with ANSI" : " without ANSI");
        EXPECT_EQ(output.current_colour.str(), after) << r.code << (r.ansi ? " with ANSI" : "");
    }
}

// @X00 sends nothing and leaves current_colour alone; it only stores the screen's attribute in
// saved_attribute. @XFF then builds a sequence from the stored byte by the same rules as an
// ordinary code: 0xCF is blink, red background and bright white, so "0;1;5;41".
TEST_F(Output, X00RemembersTheLocalAttributeForXFF) {
    output.ansi_mode = true;
    struct row {
        std::uint8_t attribute;
        std::string sequence;
    };
    const row rows[] = {
        {0x1E, esc + "[0;1;33;44m"},  // yellow on blue
        {0xCF, esc + "[0;1;5;41m"},   // bright white on red, blinking
        {0x07, esc + "[0m"},
        {0x00, esc + "[0;30m"},  // black on black is a colour too
    };
    for (const row& r : rows) {
        video::set_text_attribute(r.attribute);
        output.current_colour = "prev";
        EXPECT_EQ(x_code_sequence("@X00").str(), "") << int(r.attribute);
        EXPECT_EQ(output.current_colour.str(), "prev");
        EXPECT_EQ(local_screen.saved_attribute, r.attribute);
        // Changes the live attribute between the two codes. If @XFF read the screen instead of the
        // saved byte, every row would give black on white, "[0;30;47m".
        video::set_text_attribute(0x70);
        EXPECT_EQ(x_code_sequence("@XFF").str(), r.sequence) << int(r.attribute);
    }
    // TearDown does not mention the text attribute, so the test puts light grey on black back
    // itself.
    video::set_text_attribute(0x07);
}

// Words 0 to 8 exist, and an index outside them yields nothing, with or without ANSI. As with the
// @X codes, a valid word without ANSI also empties current_colour.
TEST_F(Output, ColourWords) {
    struct row {
        int index;
        std::string with_ansi;
    };
    const row rows[] = {
        {0, esc + "[0m"},
        {1, esc + "[0;1;31m"},
        {2, esc + "[0;1;32m"},
        {3, esc + "[0;1;33m"},
        {4, esc + "[0;1;34m"},
        {5, esc + "[0;1;35m"},
        {6, esc + "[0;1;36m"},
        {7, esc + "[0;1;37m"},
        {8, esc + "[0m"},
        {9, ""},
        {-1, ""},
    };
    for (const row& r : rows) {
        output.ansi_mode = true;
        EXPECT_EQ(colour_word(r.index).str(), r.with_ansi) << r.index;
        output.ansi_mode = false;
        output.current_colour = "prev";
        EXPECT_EQ(colour_word(r.index).str(), "") << r.index;
        // An empty with_ansi marks the indexes out of range, for which the test makes no demand on
        // the colour.
        if (!r.with_ansi.empty()) {
            EXPECT_EQ(output.current_colour.str(), "") << r.index;
        }
    }
    // PCBOARD.DAT's default colour replaces word 0.
    output.colour_words[0] = "0;1;37";
    output.ansi_mode = true;
    EXPECT_EQ(colour_word(0).str(), esc + "[0;1;37m");
    EXPECT_EQ(output.current_colour.str(), esc + "[0;1;37m");
}

// The limit covers the whole sequence, not the list. ESC and [ take two of the 30 places, 28 of
// the 30 digits fit, and the closing m is lost. Callers must keep their lists short enough for it.
TEST_F(Output, ColourCodeIsCutAtThirtyCharacters) {
    output.ansi_mode = true;
    const std::string list(30, '1');
    EXPECT_EQ(colour_code(list).str(), esc + "[" + std::string(28, '1'));
    EXPECT_EQ(colour_code("").str(), esc + "[m");
}

// Clear to end of line and the bell go out whether ANSI is on or not; only reset_colour depends on
// it. That is why the first three calls come before ansi_mode is set.
TEST_F(Output, FixedSequencesAndResetColour) {
    clear_to_eol();
    beep();
    reset_colour();  // ANSI off: nothing at all
    output.ansi_mode = true;
    reset_colour();
    EXPECT_EQ(caller, esc + "[K\a" + esc + "[0m");
}

// The count is held to 0 to 255 rather than wrapped: 300 gives 255 spaces, not 300 - 256 = 44, and
// -1 gives none. clear_line, tested further down, does wrap.
TEST_F(Output, OutputSpaces) {
    struct row {
        int count;
        std::size_t sent;
    };
    const row rows[] = {{0, 0}, {1, 1}, {3, 3}, {255, 255}, {300, 255}, {-1, 0}};
    for (const row& r : rows) {
        caller.clear();
        output_spaces(r.count);
        EXPECT_EQ(caller, std::string(r.sent, ' ')) << r.count;
    }
}

TEST_F(Output, AnEmptyTextServicesTheKeyboardAndSendsNothing) {
    bios::push_text("ab");
    output_raw("");
    EXPECT_EQ(caller, "");
    EXPECT_EQ(local, "");
    // One key per call.
    EXPECT_EQ(output.type_ahead.str(), "a");
    output_raw("");
    EXPECT_EQ(output.type_ahead.str(), "ab");
}

// The arguments of push_key are the scan code and the character. Of the three keys only "a" may
// reach the type-ahead, and each takes one call of output_raw, hence the loop of three.
TEST_F(Output, LocalKeys) {
    bios::push_key(0, 227);   // the call-ended code is dropped
    bios::push_key(0x3B, 0);  // F1: an extended key goes to the sysop keys
    bios::push_key(0x1E, 'a');
    for (int i = 0; i < 3; ++i) output_raw("");
    EXPECT_EQ(output.type_ahead.str(), "a");
    EXPECT_FALSE(local_key_pressed()) << "the scan code of F1 was left behind";
}

// The type-ahead starts with 128 keys, so "x" is the 129th and fits, while "y" finds it full and
// is dropped without disturbing what is there.
TEST_F(Output, TypeAheadKeepsItsFirst129Keys) {
    output.type_ahead = std::string(128, 'k');
    bios::push_text("xy");
    output_raw("");
    output_raw("");
    EXPECT_EQ(output.type_ahead.str(), std::string(128, 'k') + "x");
}

// Each call has one thing different, and each text names its call, so the strings show who was
// left out: "two" misses the caller and "three" the screen. current_line collects all three,
// whoever receives them.
TEST_F(Output, EachSwitchGetsTheText) {
    std::string debug;
    test::capture_into(diag.debug_log, debug);
    diag.debug_log_on = true;
    output_raw("one");
    diag.debug_log_on = false;
    door.local_mode = true;  // no caller on the line
    output_raw("two");
    door.local_mode = false;
    set_switch(pcbsys.pcbsys_rec.ps_display, " 0");
    output_raw("three");
    EXPECT_EQ(caller, "onethree");
    EXPECT_EQ(local, "onetwo");
    EXPECT_EQ(debug, "one");
    EXPECT_EQ(output.current_line.str(), "onetwothree");
    // The log writes into the local string debug, so it has to be closed before that goes out of
    // scope.
    rt::close(diag.debug_log);
}

// The caller always gets the text whole. The screen and current_line lose just one BEL, and only
// at the very start: "\a\aX" keeps its second and "Hi\a" its last. Blank counts as off, the same
// as " 0".
TEST_F(Output, TheLocalCopyLosesALeadingBelWhenTheAlarmIsOff) {
    struct row {
        const char* alarm;
        std::string text;
        std::string local;
        std::string line;
    };
    const row rows[] = {
        {"  ", "\aHi", "Hi", "Hi"},     {"  ", "\a", "", ""},
        {"  ", "Hi\a", "Hi\a", "Hi\a"}, {"  ", "\a\aX", "\aX", "\aX"},
        {"-1", "\aHi", "\aHi", "\aHi"}, {" 0", "\aHi", "Hi", "Hi"},
    };
    for (const row& r : rows) {
        set_switch(pcbsys.pcbsys_rec.ps_alarm, r.alarm);
        caller.clear();
        local.clear();
        output.current_line.clear();
        output_raw(r.text);
        EXPECT_EQ(caller, r.text) << "alarm '" << r.alarm << "'";
        EXPECT_EQ(local, r.local) << "alarm '" << r.alarm << "', text " << r.text.size();
        EXPECT_EQ(output.current_line.str(), r.line) << "alarm '" << r.alarm << "'";
    }
}

// current_line holds at most 255 characters: after 200 "a" only 55 of the 100 "b" fit. A text
// beginning with CR empties it and is not kept itself, so "xy" is missing too.
TEST_F(Output, CurrentLine) {
    output_raw("abc");
    output_raw("def");
    EXPECT_EQ(output.current_line.str(), "abcdef");
    output_raw("\rxy");  // a text that begins with CR starts the line afresh
    EXPECT_EQ(output.current_line.str(), "");
    output_raw(std::string(200, 'a'));
    output_raw(std::string(100, 'b'));
    EXPECT_EQ(output.current_line.str(), std::string(200, 'a') + std::string(55, 'b'));
    // The CR text empties the line and the LF text is then added to it, so a line end leaves "\n"
    // and not an empty string.
    newline();
    EXPECT_EQ(output.current_line.str(), "\n");
}

// A line end is two texts of output_raw: each serves the local keyboard and
// shows an abort first, whatever goes to the caller and the screen together.
TEST_F(Output, ALineEndServesTheKeyboardBeforeItsCrAndBeforeItsLf) {
    struct row {
        std::string keys;
        bool debug = false;
        const char* display = "-1";
        std::string sent;
        std::string shown;
        std::string typed;
        std::int16_t count;
        bool key_left = false;
        std::string line = "\n";
    };
    const std::string ctrl_k = "\x0B";
    // Counts start at 5, and a line end adds 1. Ctrl-K at the CR sets 9000; the LF then first
    // shows the mark, which lowers the count to 2000, the mark's own line end makes it 2001, and
    // the outer one 2002. With "a" before it, Ctrl-K is read at the LF, so 9000 + 1 = 9001 remains
    // and no mark is out yet. The abort also empties the type-ahead, so that "a" is gone.
    const row rows[] = {
        {"", false, "-1", "\r\n", "\r\n", "", 6},
        {"a", false, "-1", "\r\n", "\r\n", "a", 6},
        {"ab", false, "-1", "\r\n", "\r\n", "ab", 6},
        {"abc", false, "-1", "\r\n", "\r\n", "ab", 6, true},
        // An abort at the CR is shown before the LF.
        {ctrl_k, false, "-1", "\r^K\r\n\n", "\r^K\r\n\n", "", 2002, false, "\n\n"},
        // One at the LF is shown by the next text.
        {"a" + ctrl_k, false, "-1", "\r\n", "\r\n", "", 9001},
        {"", true, "-1", "\r\n", "\r\n", "", 6},
        {"ab", false, " 0", "\r\n", "", "ab", 6},
    };
    for (const row& r : rows) {
        const std::string name = "keys '" + r.keys + "', debug " + std::to_string(r.debug);
        std::string debug;
        test::capture_into(diag.debug_log, debug);
        diag.debug_log_on = r.debug;
        set_switch(pcbsys.pcbsys_rec.ps_display, r.display);
        caller.clear();
        local.clear();
        output.type_ahead.clear();
        output.line_count = 5;
        // The "abc" row leaves its third key waiting, since one line end reads only two; it would
        // otherwise be served in the next row.
        bios::clear_keys();
        bios::push_text(r.keys);
        newline();
        EXPECT_EQ(caller, r.sent) << name;
        EXPECT_EQ(local, r.shown) << name;
        EXPECT_EQ(debug, r.debug ? r.sent : "") << name;
        EXPECT_EQ(output.type_ahead.str(), r.typed) << name;
        EXPECT_EQ(output.line_count, r.count) << name;
        EXPECT_EQ(output.current_line.str(), r.line) << name;
        EXPECT_EQ(local_key_pressed(), r.key_left) << name;
        diag.debug_log_on = false;
        rt::close(diag.debug_log);
    }
}

TEST_F(Output, ATextIsCutAt255) {
    output_raw(std::string(300, 'z'));
    EXPECT_EQ(caller, std::string(255, 'z'));
    EXPECT_EQ(local, std::string(255, 'z'));
}

// newline and display_raw_line each add one to the count, so 5 becomes 7. The raw line leaves
// $RED$ as it stands, where display_line would expand it.
TEST_F(Output, LinesAreCounted) {
    output.line_count = 5;
    newline();
    display_raw_line("raw $RED$");
    EXPECT_EQ(caller, "\r\nraw $RED$\r\n");
    EXPECT_EQ(local, "\r\nraw $RED$\r\n");
    EXPECT_EQ(output.line_count, 7);
}

// Colour macros, parameters and @X codes are all expanded in one text. Only display_line ends the
// line, so the two calls together count one.
TEST_F(Output, DisplayTextExpandsMacros) {
    output.ansi_mode = true;
    macros.param_2 = "two";
    display_line("$RED$x $2$ @X1F");
    display_text("$GRAY$");
    EXPECT_EQ(caller, esc + "[0;1;31mx two " + esc + "[0;1;44m\r\n" + esc + "[0m");
    EXPECT_EQ(output.line_count, 1);
}

// The abort is passed on through line_count: reading Ctrl-K sets it to 9000, and the next
// output_raw finds it there. The check comes before the key is read, so the text that was going
// out when the key was struck is still sent without a mark.
TEST_F(Output, CtrlKFromTheSysopAbortsAndTheNextOutputShowsIt) {
    // Both rings are given contents that add up, 2101 - 101 = 2000 and 7 - 2 = 5, with indexes
    // away from 1, so that emptying them is visible. An empty ring has both indexes at 1 and a
    // count of 0.
    serial.tx_ring.in_index = 2101;
    serial.tx_ring.out_index = 101;
    serial.tx_ring.count = 2000;
    serial.rx_ring.in_index = 7;
    serial.rx_ring.out_index = 2;
    serial.rx_ring.count = 5;
    output.type_ahead = "typed";
    cmd.cmd_line = "stacked words";
    output.line_count = 12;
    bios::push_key(0x25, 11);
    // Emptying the rings must leave the interrupt flag as it was found, not simply turn it on.
    const bool interrupts_before = cpu::interrupts_enabled();

    output_raw("long display");
    EXPECT_EQ(cpu::interrupts_enabled(), interrupts_before);
    for (const com_ring* r : {&serial.tx_ring, &serial.rx_ring}) {
        EXPECT_EQ(r->in_index, 1);
        EXPECT_EQ(r->out_index, 1);
        EXPECT_EQ(r->count, 0);
    }
    EXPECT_EQ(output.line_count, 9000);
    EXPECT_EQ(output.type_ahead.str(), "");
    EXPECT_EQ(cmd.cmd_line.str(), "");
    EXPECT_EQ(caller, "long display");

    // The mark goes out before the new text. It brings the count down to 2000 and its line end
    // adds one, hence 2001; at that value "more" gets no mark.
    output_raw("next");
    EXPECT_EQ(caller, "long display^K\r\nnext");
    EXPECT_EQ(local, "long display^K\r\nnext");
    EXPECT_EQ(output.line_count, 2001);
    output_raw("more");
    EXPECT_EQ(caller, "long display^K\r\nnextmore");
}

// An abort is known by the size of the count alone: 8001 is already one, while 2000, the value
// left once the mark is shown, is not.
TEST_F(Output, AnAbortNoticedOnceShowsNoSecondMark) {
    output.line_count = 8001;
    output_raw("a");
    output.line_count = 2000;
    output_raw("b");
    EXPECT_EQ(caller, "^K\r\nab");
}

// Without ANSI the line is overwritten: CR, as many spaces as current_line's length plus extra,
// and CR again. That sum is kept in a byte, so 255 + 1 gives no spaces at all, and a negative
// extra shortens it: 10 - 4 = 6. With ANSI, ESC [K does the work and the length does not matter;
// the colour reset that follows is what remains in current_line.
TEST_F(Output, ClearLine) {
    struct row {
        bool ansi;
        std::size_t line;
        int extra;
        std::string sent;
        std::string line_after = "";
    };
    const row rows[] = {
        {false, 250, 10, "\r" + std::string(4, ' ') + "\r"},  // 260 taken modulo 256
        {false, 5, 3, "\r" + std::string(8, ' ') + "\r"},
        {false, 0, 0, "\r\r"},
        {false, 255, 1, "\r\r"},
        {false, 10, -4, "\r" + std::string(6, ' ') + "\r"},
        {true, 250, 10, "\r" + esc + "[K" + esc + "[0m", esc + "[0m"},
    };
    for (const row& r : rows) {
        output.ansi_mode = r.ansi;
        output.current_line = std::string(r.line, 'x');
        caller.clear();
        clear_line(r.extra);
        EXPECT_EQ(caller, r.sent) << (r.ansi ? "ANSI, " : "") << r.line << " + " << r.extra;
        EXPECT_EQ(output.current_line.str(), r.line_after) << r.line << " + " << r.extra;
    }
}

// The LF that comes first moves the paper on, so the blanking does not fall on the line already
// printed. The printer switch is blank here: the echo works without it.
TEST_F(Output, ClearLineFeedsThePrinterLineWhenEchoing) {
    dos::setenv("KESTREL_LPT1", dir.file("lpt1"));
    output.printer_number = 1;
    output.printer_echo = true;
    output.current_line = "ab";
    clear_line(0);
    EXPECT_EQ(dir.read("lpt1"), "\n\r  \r");
}

// The environment variable names a file that takes the printer's place, and printer_number picks
// which variable is used. The file is appended to, so "old " survives. print_text and the echo of
// output_raw reach the same file.
TEST_F(Output, PrinterToAFile) {
    dir.write("lpt2", "old ");
    dos::setenv("KESTREL_LPT2", dir.file("lpt2"));
    output.printer_number = 2;
    set_switch(pcbsys.pcbsys_rec.ps_printer, "-1");
    print_text("text\r\n");
    output.printer_echo = true;
    output_raw("echo");
    EXPECT_EQ(dir.read("lpt2"), "old text\r\necho");
    EXPECT_TRUE(output.printer_echo);
    EXPECT_EQ(std::string(pcbsys.pcbsys_rec.ps_printer, 2), "-1");
}

// Number 0 is not treated as a failure: nothing is printed, and both switches stay on. A time-out,
// in the next test, turns them off.
TEST_F(Output, NoPrinterNumberPrintsNothing) {
    dos::setenv("KESTREL_LPT1", dir.file("lpt1"));
    output.printer_number = 0;
    output.printer_echo = true;
    set_switch(pcbsys.pcbsys_rec.ps_printer, "-1");
    output_raw("x");
    print_text("y");
    EXPECT_FALSE(dir.exists("lpt1"));
    EXPECT_TRUE(output.printer_echo);
    EXPECT_EQ(std::string(pcbsys.pcbsys_rec.ps_printer, 2), "-1");
}

// One failure clears both ways to the printer, the echo flag and the PCBOARD.SYS switch, although
// only the echo was in use.
TEST_F(Output, APrinterTimeOutStopsTheEchoAndTurnsThePrinterOff) {
    output.printer_number = 1;  // LPT1 has no setting: it times out
    output.printer_echo = true;
    set_switch(pcbsys.pcbsys_rec.ps_printer, "-1");
    output_raw("abc");
    EXPECT_FALSE(output.printer_echo);
    EXPECT_EQ(std::string(pcbsys.pcbsys_rec.ps_printer, 2), " 0");
    // The caller and the screen are not affected.
    EXPECT_EQ(caller, "abc");
    EXPECT_EQ(local, "abc");
}

// The caller log is named relative to the current directory.
class CallerLog : public Output {
  protected:
    void SetUp() override {
        // The base version has to be called by name, since this one overrides it, and it comes
        // first so that the door is set up before the directory changes.
        Output::SetUp();
        std::filesystem::current_path(dir.path());
        dos::names_forget_all();  // the directory changed behind the DOS layer's back
    }
    // Members of a derived class are destroyed before those of its base, so the guard acts while
    // dir still exists.
    test::cwd_guard cwd;
};

// Entries have a fixed width: longer ones are cut and shorter ones filled with spaces, even an
// empty one. The digits and letters of the sample make exactly 62, so the cut falls after "Z" and
// the eight signs are lost.
TEST_F(CallerLog, EntriesAre62CharactersAndCrLf) {
    savestr(output.caller_log_name, "CALLER.LOG");
    const std::string seventy =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#%&()*+";
    ASSERT_EQ(seventy.size(), 70u);
    log_line(seventy);
    log_line("abc");
    log_line("");
    EXPECT_EQ(dir.read("CALLER.LOG"), seventy.substr(0, 62) + "\r\n" + "abc" +
                                          std::string(59, ' ') + "\r\n" + std::string(62, ' ') +
                                          "\r\n");
    // Nothing of it reaches the caller or the screen.
    EXPECT_EQ(caller, "");
    EXPECT_EQ(local, "");
}

// The name in lower case finds the file CALLER, as DOS names do. Macros are expanded before the
// entry is filled up: "At node 3" is 9 characters, and 53 spaces bring it to 62.
TEST_F(CallerLog, EntriesAreAppendedAndMacrosExpanded) {
    dir.write("CALLER", "earlier entry\r\n");
    savestr(output.caller_log_name, "caller");
    macros.param_2 = "node 3";
    log_line("At $2$");
    EXPECT_EQ(dir.read("CALLER"), "earlier entry\r\nAt node 3" + std::string(53, ' ') + "\r\n");
}

// The printed copy is not filled up to 62 characters as the log entry is; it ends right after the
// text.
TEST_F(CallerLog, WithThePrinterOnEachEntryIsPrintedToo) {
    dos::setenv("KESTREL_LPT1", dir.file("lpt1"));
    output.printer_number = 1;
    set_switch(pcbsys.pcbsys_rec.ps_printer, "-1");
    log_line("printed");  // no caller log: printed only
    EXPECT_EQ(dir.read("lpt1"), "printed\r\n");
}

// A log that fails to open must not stop the message: the caller still gets it, and no directory
// is made for the log.
TEST_F(CallerLog, ACallerLogThatCannotBeOpenedIsSkipped) {
    host::manual_clock clock{2024, 3, 5, 12, 0, 0};
    host::set_clock(&clock);  // the DOS layer's pause after its report
    savestr(output.caller_log_name, "NODIR\\CALLER");
    log_message("Carrier Lost ...", true);
    // The clock is a local variable, so the pointer to it is taken back before the test returns.
    host::set_clock(nullptr);
    EXPECT_FALSE(dir.exists("NODIR"));
    EXPECT_EQ(caller, "Carrier Lost ...\r\n");
}

// The second argument decides whether the caller sees the message; the log gets it either way.
// Only the log has the six-space indent, which counts towards the 62: 6 + 20 + 36 and 6 + 9 + 47.
// The white is sent to the caller only.
TEST_F(CallerLog, LogMessageShowsInWhiteAndLogsIndented) {
    savestr(output.caller_log_name, "CALLER");
    output.ansi_mode = true;
    log_message("Time Limit Exceeded!", true);
    log_message("Scheduled", false);
    EXPECT_EQ(caller, esc + "[0;1;37mTime Limit Exceeded!\r\n");
    EXPECT_EQ(dir.read("CALLER"), "      Time Limit Exceeded!" + std::string(36, ' ') + "\r\n" +
                                      "      Scheduled" + std::string(47, ' ') + "\r\n");
}

// A text's own parameters go in just before it is expanded, for the screen
// and the caller log alike. Those it does not give keep what they hold, and
// those it gives stay for what follows, as when its caller set them itself.
TEST_F(CallerLog, ATextsOwnParametersGoInAndTheOthersKeepTheirValues) {
    savestr(output.caller_log_name, "CALLER");
    struct row {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain pointer and each row can hold
        // a different call.
        void (*show)();
        std::string shown, logged;
    };
    const std::string line = "two three 5 1,234";
    const row rows[] = {
        {"display_text",
         [] { display_text("$2$ $3$ $5W$ $6W$", {.param_3 = "three", .param_6w = 1234}); }, line,
         ""},
        {"display_line",
         [] { display_line("$2$ $3$ $5W$ $6W$", {.param_3 = "three", .param_6w = 1234}); },
         line + "\r\n", ""},
        {"log_message",
         [] { log_message("$2$ $3$ $5W$ $6W$", true, {.param_3 = "three", .param_6w = 1234}); },
         line + "\r\n", "      " + line + std::string(39, ' ') + "\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        caller.clear();
        // Removes the entry of an earlier row, so that a missing file can stand for "nothing
        // logged" in the two display rows.
        std::filesystem::remove(dir.file("CALLER"));
        reset_macros();
        // "two" and 5 must survive the call, while "old" and 6 are there to be replaced. The $6W$
        // form writes 1234 with a comma, and the logged line is 6 + 17 + 39 = 62 characters.
        macros.param_2 = "two";
        macros.param_3 = "old";
        macros.param_5w = 5;
        macros.param_6w = 6;
        r.show();
        EXPECT_EQ(caller, r.shown);
        EXPECT_EQ(dir.exists("CALLER") ? dir.read("CALLER") : "", r.logged);
        EXPECT_EQ(macros.param_2, "two");
        EXPECT_EQ(macros.param_3, "three");
        EXPECT_EQ(macros.param_5w, 5);
        EXPECT_EQ(macros.param_6w, 1234);
    }
}

// The message is cut to 128 before it is shown, and the line end is added after the cut, so it is
// never lost. ANSI is off here, so no colour comes before the text.
TEST_F(CallerLog, LogMessageTakes128Characters) {
    log_message(std::string(140, 'm'), true);
    EXPECT_EQ(caller, std::string(128, 'm') + "\r\n");
}

}  // namespace
