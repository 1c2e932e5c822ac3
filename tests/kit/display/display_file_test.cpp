// Showing display files: line ends, SUB, the 200-character pieces and their
// page checks, the control lines, @X codes as they arrive, the plain mode,
// help files with topics and subtopics, the read buffer, and what a missing
// file or stopped output shows (nothing).
#include "kit/display/display_file.h"

#include <gtest/gtest.h>

#include <string>

#include "display_fixture.h"
#include "kit/support/dos_layer.h"
#include "kit/support/heap_strings.h"
#include "support/text_view.h"

namespace {

using test::count_of;
using test::in_order;
using Display = display_test::DisplayTest;

const std::string esc = "\x1B";

TEST_F(Display, MissingFilesShowAndLogNothing) {
    savestr(output.caller_log_name, dir.file("CALLER.LOG"));
    output.ansi_mode = true;
    display_file("NOFILE");
    display_file("NOFILE", display_plain);
    display_help("NOHELP");
    display_file("");
    EXPECT_EQ(shown, "");
    EXPECT_FALSE(dir.exists("CALLER.LOG"));
    free_str(output.caller_log_name);
}

TEST_F(Display, NothingWhileOutputIsStopped) {
    dir.write("NEWS", "news\r\n");
    output.line_count = 1000;  // the caller answered No at the More prompt
    display_file("NEWS");
    EXPECT_EQ(shown, "");
    output.line_count = 0;
    input.call_ended = true;
    display_file("NEWS");
    EXPECT_EQ(shown, "");
}

TEST_F(Display, LinesAsTheyAreShown) {
    struct row {
        std::string bytes;
        std::uint8_t mode;
        std::string shown;
    };
    const row rows[] = {
        {"A\r\nB\r\n", display_ordinary, "A\r\nB\r\n"},
        // CR is ignored wherever it stands; LF alone ends a line.
        {"A\nB\n", display_ordinary, "A\r\nB\r\n"},
        {"A\r\r\nB\rC\n", display_ordinary, "A\r\nBC\r\n"},
        {"\n\n", display_ordinary, "\r\n\r\n"},
        // No final LF: the last line without a line end.
        {"A\r\nB", display_ordinary, "A\r\nB"},
        // SUB ends the file there.
        {"A\r\nB\x1A"
         "C\r\nD\r\n",
         display_ordinary, "A\r\nB"},
        {"\x1A"
         "A\r\n",
         display_ordinary, ""},
        {"", display_ordinary, ""},
        {"$YES$ and $NO$\r\n", display_ordinary, "YES and NO\r\n"},
        // Each $NOMACS$ flips the macros and leaves an empty line.
        {"$YES$\r\n$NOMACS$\r\n$YES$\r\n$NOMACS$\r\n$YES$\r\n", display_ordinary,
         "YES\r\n\r\n$YES$\r\n\r\nYES\r\n"},
        {"$YES$\r\n$NOMACS$\r\n$YES$", display_ordinary, "YES\r\n\r\n$YES$"},
        // @X codes are converted as they arrive, macros or not (to nothing
        // without ANSI); the first three characters of a code at a line end
        // stay as they are.
        {"$NOMACS$\r\nab@X1Fcd\r\nab@X1\r\n@X\r\n", display_ordinary,
         "\r\nabcd\r\nab@X1\r\n@X\r\n"},
        {";not a comment\r\n", display_ordinary, ";not a comment\r\n"},
        // Plain mode: a first ";" becomes a space, macros always expanded,
        // the control lines are text.
        {";$YES$\r\n$NOMACS$\r\n$YES$\r\n", display_plain, " YES\r\n$NOMACS$\r\nYES\r\n"},
        // The last line without a line end is processed as in the other
        // modes.
        {"a;\r\n;$YES$", display_plain, "a;\r\n;YES"},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string name = "T" + std::to_string(++n);
        dir.write(name, r.bytes);
        shown.clear();
        display_file(name, r.mode);
        EXPECT_EQ(shown, r.shown) << "mode " << int(r.mode) << ", file bytes:\n" << r.bytes;
    }
}

TEST_F(Display, ColourCodesWithAnsi) {
    output.ansi_mode = true;
    dir.write("NEWS", "@X1Fhi@X07\r\n$NOMACS$\r\n@X0Eno macros\r\n");
    display_file("NEWS");
    EXPECT_EQ(shown, esc + "[0m" + esc + "[0;1;44mhi" + esc + "[0m\r\n\r\n" + esc +
                         "[0;1;33mno macros\r\n");
}

TEST_F(Display, ColourCodesWhereverTheyStand) {
    const std::string blue = esc + "[0;1;44m", grey = esc + "[0m";
    struct row {
        bool ansi;
        std::string bytes;
        std::string shown;  // after the reset colour display_file sends first
    };
    const std::string a197(197, 'a'), a198(198, 'a');
    const row rows[] = {
        {true, "a@X1Fb@X07c\r\n", "a" + blue + "b" + grey + "c\r\n"},
        {true, "@X1F@X07@X1F\r\n", blue + grey + blue + "\r\n"},
        // A CR inside a code is not part of it.
        {true, "@X\r1F\r@X0\r7.\r\n", blue + grey + ".\r\n"},
        // The "@" before a code stays; after the code it may start one.
        {true, "@@X07X1F!\r\n", "@" + grey + "X1F!\r\n"},
        {false, "@@X07X1F!\r\n", "!\r\n"},
        // A code cut short by the line end goes with the macros.
        {true, "@X07@X1\r\n", grey + "\r\n"},
        // A code is four characters whatever they are ("@" counts as 9).
        {true, "@X@@.\r\n", esc + "[0;1;34;5;44m.\r\n"},
        {true, "@XX@X1F.\r\n", "X1F.\r\n"},
        // An "@" before anything but an "X" is a plain character.
        {true, "a@b@@c@X1F@\r\n", "a@b@@c" + blue + "@\r\n"},
        {true, "@@@X1F.@\r\n@X07\r\n", "@@" + blue + ".@\r\n" + grey + "\r\n"},
        {false, "x@@X00X1F@y\r\n", "x@y\r\n"},
        // At the end of a piece: the code's sequence ends the piece, or the
        // piece goes out before the code is whole.
        {true, a197 + "@X1Fb\r\n", a197 + blue + "b\r\n"},
        {false, a197 + "@X1Fb\r\n", a197 + "b\r\n"},
        {true, a198 + "@X1Fb\r\n", a198 + "Fb\r\n"},
    };
    int n = 0;
    for (const row& r : rows) {
        output.ansi_mode = r.ansi;
        const std::string name = "C" + std::to_string(++n);
        dir.write(name, r.bytes);
        shown.clear();
        display_file(name);
        EXPECT_EQ(shown, (r.ansi ? grey : "") + r.shown)
            << (r.ansi ? "ANSI, " : "") << "file bytes:\n"
            << r.bytes;
    }
}

TEST_F(Display, ColourCodesAcrossTheReadBuffer) {
    // Codes at every offset from the start of a buffer of any size.
    output.ansi_mode = true;
    std::string text, expected = esc + "[0m";
    for (int i = 0; i < 300; ++i) {
        const std::string pad(static_cast<std::size_t>(i % 11), '.');
        text += pad + "@X1F" + std::to_string(i) + "@X07\r\n";
        expected += pad + esc + "[0;1;44m" + std::to_string(i) + esc + "[0m\r\n";
    }
    dir.write("CODES", text);
    // And "@"s that start no code, next to codes, the buffer's end between
    // any two of their bytes.
    std::string mixed, mixed_expected = esc + "[0m";
    for (int i = 0; i < 300; ++i) {
        const std::string pad(static_cast<std::size_t>(i % 13), '.');
        mixed += pad + "@" + std::to_string(i) + "@@X1F@" + (i % 2 ? "@X07" : "x") + "\r\n";
        mixed_expected += pad + "@" + std::to_string(i) + "@" + esc + "[0;1;44m@" +
                          (i % 2 ? esc + "[0m" : "x") + "\r\n";
    }
    dir.write("MIXED", mixed);
    for (const std::size_t arena : {32u, 160u, 1000u, 16384u}) {
        dos::reset_memory(arena);
        shown.clear();
        output.line_count = 0;
        display_file("CODES");
        EXPECT_EQ(shown, expected) << "arena of " << arena << " bytes";
        shown.clear();
        output.line_count = 0;
        display_file("MIXED");
        EXPECT_EQ(shown, mixed_expected) << "arena of " << arena << " bytes";
    }
}

TEST_F(Display, LongLinesGoOutInPiecesOnOneLine) {
    struct row {
        std::string line;
        std::string shown;
    };
    const std::string a(201, 'a'), b(201, 'b'), c(48, 'c');
    const row rows[] = {
        {a + b + c, a + b + c},
        {std::string(200, 'x'), std::string(200, 'x')},
        // Each piece has its macros expanded on its own: a name cut by the
        // end of a piece is not found.
        {std::string(198, 'a') + "$YES$", std::string(198, 'a') + "$YES$"},
        {std::string(196, 'a') + "$YES$", std::string(196, 'a') + "YES"},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string name = "L" + std::to_string(++n);
        dir.write(name, r.line + "\r\nnext\r\n");
        shown.clear();
        display_file(name);
        EXPECT_EQ(shown, r.shown + "\r\nnext\r\n") << "a line of " << r.line.size();
    }
}

// The @MORE@ in one piece makes the page check before the next piece ask.
TEST_F(Display, APageCheckBeforeEachPiece) {
    user.user_rec.ur_page_length = 10;
    const std::string more = "More: (Enter) or (Y)es, (N)o, (NS)non-stop? ";
    const std::string a(195, 'a'), b(201, 'b'), c(48, 'c');
    struct row {
        std::string line;
        const char* keys;
        std::vector<std::string> in_order;
        std::string absent;
    };
    const row rows[] = {
        // The check before the second piece.
        {"@MORE@" + a + b + c, "N\r", {a, more, "N"}, "b"},
        {"@MORE@" + a + b + c, "Y\r", {a, more, "Y", b + c + "\r\nnext\r\n"}, "@"},
        // The check before the last piece, at the line end.
        {std::string(201, 'a') + "@MORE@" + a + c, "N\r", {std::string(396, 'a'), more}, "c"},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string name = "P" + std::to_string(++n);
        dir.write(name, r.line + "\r\nnext\r\n");
        shown.clear();
        output.line_count = 0;
        bios::push_text(r.keys);
        display_file(name);
        std::size_t at = 0;
        for (const std::string& piece : r.in_order) {
            const std::size_t found = shown.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "case " << n << ": missing " << piece;
            at = found + piece.size();
        }
        EXPECT_EQ(shown.find(r.absent), std::string::npos) << "case " << n << ":\n" << shown;
        if (r.keys[0] == 'N') {
            EXPECT_EQ(shown.find("next"), std::string::npos) << "case " << n;
            // Stopped (a stop at a line end still ends the output line).
            EXPECT_GE(output.line_count, 1000) << "case " << n;
            EXPECT_LT(output.line_count, 2000) << "case " << n;
        }
    }
}

TEST_F(Display, ACtrlKStopsTheFile) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + "\r\n";
    dir.write("LONG", text);
    // Each output call moves one local key ahead; the Ctrl-K comes during
    // the first lines.
    bios::push_text("xxxxxx\x0B");
    display_file("LONG");
    EXPECT_TRUE(in_order(shown, {"line 0\r\n", "^K\r\n"}));
    EXPECT_EQ(shown.find("line 49"), std::string::npos);
    // The abort is over once the file is closed.
    EXPECT_EQ(output.line_count, 1);
}

// The file is read through a buffer of a quarter of the largest free block,
// 4096 bytes at most: whatever its size, the same text comes out.
TEST_F(Display, AnyBufferSizeShowsTheSameText) {
    std::string text, expected;
    for (int i = 0; i < 900; ++i) {
        const std::string line = "line " + std::to_string(i) + (i % 7 ? "" : " $YES$");
        text += line + (i % 3 ? "\r\n" : "\n");
        expected += line.substr(0, line.find(" $YES$")) + (i % 7 ? "" : " YES") + "\r\n";
    }
    dir.write("BIG", text);
    ASSERT_GT(text.size(), 8192u);
    for (const std::size_t arena : {32u, 160u, 1000u, 16384u, 65536u, 1u << 20}) {
        dos::reset_memory(arena);
        const std::uint32_t free_before = dos_maxavail();
        shown.clear();
        // Without paging newline counts on, and from 1000 on the count
        // means "stopped": each file starts from a fresh count.
        output.line_count = 0;
        display_file("BIG");
        EXPECT_EQ(shown, expected) << "arena of " << arena << " bytes";
        EXPECT_EQ(dos_maxavail(), free_before) << "buffer kept, arena of " << arena;
    }
}

TEST_F(Display, NoMemoryForTheBuffer) {
    savestr(output.caller_log_name, dir.file("CALLER.LOG"));
    dir.write("NEWS", "news\r\n");
    dos::reset_memory(32);
    std::uint8_t* all = nullptr;
    dos_getmem(all, static_cast<std::uint16_t>(dos_maxavail()));
    ASSERT_LT(dos_maxavail(), 4u);
    display_file("NEWS");
    EXPECT_EQ(shown, "Can't allocate DISPLAY_FILE buffer!\r\n");
    EXPECT_EQ(dir.read("CALLER.LOG"),
              "      Can't allocate DISPLAY_FILE buffer!" + std::string(62 - 41, ' ') + "\r\n");
    dos_freemem(all);
    free_str(output.caller_log_name);
}

const char* const help_file =
    "Welcome to help\r\n"
    "~\r\n"
    ":FILES\r\n"
    "Files help\r\n"
    "~\r\n"
    ":FILES UPLOAD\r\n"
    "Upload help\r\n"
    "~~\r\n"
    ":MAIL\r\n"
    "Mail help\r\n"
    "~~\r\n";

const std::string topic_prompt = "Topic: (Enter)=none? ";

TEST_F(Display, HelpTopicsAndSubtopics) {
    dir.write("HELP", help_file);
    // FI finds :FILES; the subtopic is looked for as FILES UPLOAD; Enter at
    // the pause goes back to the top, Enter at the topic prompt ends.
    bios::push_text("fi\rupload\r\r\r");
    display_help("HELP");
    EXPECT_TRUE(
        in_order(shown, {"Welcome to help\r\n", topic_prompt, "fi", "\r\n", "Files help\r\n",
                         "[FILES] Subtopic: (Enter)=none? ", "upload", "Upload help\r\n",
                         "Press (Enter) to continue: ", "Welcome to help\r\n", topic_prompt}));
    EXPECT_EQ(count_of(shown, "Welcome to help"), 2);
    EXPECT_EQ(count_of(shown, "Files help"), 1);
    EXPECT_EQ(shown.find("Mail help"), std::string::npos);
    EXPECT_EQ(shown.find(":FILES"), std::string::npos);
    EXPECT_EQ(shown.find('~'), std::string::npos);
    EXPECT_EQ(cmd.cmd_line, "");
}

TEST_F(Display, HelpStartsAtThePendingTopic) {
    dir.write("HELP", help_file);
    cmd.cmd_line = "MA";
    bios::push_text("\r\r");
    display_help("HELP");
    EXPECT_TRUE(in_order(shown, {"Mail help\r\n", "Press (Enter) to continue: ",
                                 "Welcome to help\r\n", topic_prompt}));
    EXPECT_EQ(count_of(shown, "Welcome to help"), 1);
    EXPECT_EQ(shown.find("Files help"), std::string::npos);
}

TEST_F(Display, UnknownHelpTopic) {
    dir.write("HELP", help_file);
    const std::string sorry = "Sorry, help topic not available.\r\n";
    // Pending when the help is called...
    cmd.cmd_line = "XYZ";
    bios::push_text("\r");
    display_help("HELP");
    EXPECT_TRUE(in_order(shown, {sorry, "Welcome to help\r\n", topic_prompt}));
    EXPECT_EQ(shown.find("Welcome"), sorry.size());
    EXPECT_EQ(count_of(shown, "help\r\n"), 1);
    // ... or typed at the prompt (FILES X is no subtopic either).
    shown.clear();
    bios::push_text("zz\r\r");
    display_help("HELP");
    EXPECT_TRUE(in_order(shown, {"Welcome to help\r\n", topic_prompt, "zz", sorry,
                                 "Welcome to help\r\n", topic_prompt}));
    EXPECT_EQ(shown.find("Files help"), std::string::npos);
    shown.clear();
    bios::push_text("files\rx\r\r");
    display_help("HELP");
    EXPECT_TRUE(in_order(shown, {"Files help\r\n", "[FILES] Subtopic:", sorry,
                                 "Welcome to help\r\n", topic_prompt}));
}

TEST_F(Display, HelpfileLineMakesAHelpFile) {
    dir.write("NEWS", "$HELPFILE$\r\nTop text\r\n~\r\n:A\r\nA text\r\n");
    bios::push_text("a\r");
    display_file("NEWS");
    EXPECT_TRUE(in_order(shown, {"\r\nTop text\r\n", topic_prompt, "a", "A text\r\n"}));
    EXPECT_EQ(shown.find("\r\nTop text"), 0u);
    EXPECT_EQ(shown.find(":A"), std::string::npos);
}

TEST_F(Display, ACallThatEndsAtAHelpPromptEndsTheHelp) {
    // The prompts at the end of the file, with no line end after them; the
    // keyboard stays silent until its time-out ends the call.
    for (const char* file : {"$HELPFILE$\r\nTop\r\n~", "$HELPFILE$\r\nTop\r\n~~"}) {
        SCOPED_TRACE(file);
        shown.clear();
        input.call_ended = false;
        dir.write("HELP", file);
        display_file("HELP");
        EXPECT_TRUE(input.call_ended);
        EXPECT_EQ(count_of(shown, "Top\r\n"), 1) << shown;
        EXPECT_EQ(count_of(shown, "Keyboard Time Expired!"), 1);
    }
}

}  // namespace
