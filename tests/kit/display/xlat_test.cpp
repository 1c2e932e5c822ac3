// Command translation through a table the sysop writes: levels, exact
// commands, comments, the language form of the table, DISP- translations
// with the file-area check, and the debug line.
#include "kit/display/xlat.h"

#include <gtest/gtest.h>

#include <string>

#include "display_fixture.h"
#include "kit/support/heap_strings.h"

namespace {

using test::in_order;

class Xlat : public display_test::DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        dir.write("OSPXMORE",
                  "; translations for this board\r\n"
                  "10 HELLO GREETING ; a comment after the line\r\n"
                  "\r\n"
                  "   \r\n"
                  "20 NEWS DISP-BULLETIN G\r\n"
                  "20,MAIL,DISP-NOFILE\r\n"
                  "L30 SECRET   TOP  SECRET\r\n"
                  "5 news lowercase\n"
                  "99 HELLO NEVER\r\n");
        dir.write("BULLETIN", "Bulletin text\r\n");
        // An empty download security file: no record covers any file.
        dir.write("DLPATH.LST", "");
        savestr(pcbdat_config.security_file_name, "DLPATH.LST");
    }
};

TEST_F(Xlat, Translations) {
    struct row {
        std::int16_t level;
        const char* typed;      // cmd_line before
        const char* left;       // cmd_line after
        const char* shown_has;  // "" = nothing shown
    };
    const row rows[] = {
        {20, "NEWS", "G", "Bulletin text\r\n"},
        {20, "NEWS X Y", "G X Y", "Bulletin text\r\n"},
        {21, "NEWS", "G", "Bulletin text\r\n"},
        {10, "NEWS", "NEWS", ""},
        {10, "HELLO", "GREETING", ""},
        {10, "HELLO THERE", "GREETING THERE", ""},
        {10, "HELLO;THERE", "GREETING THERE", ""},
        // The level is the digits of the first word; the translation is the
        // rest of the line as written.
        {29, "SECRET", "SECRET", ""},
        {30, "SECRET", "TOP  SECRET", ""},
        // Case matters.
        {10, "news", "lowercase", ""},
        {10, "HELL", "HELL", ""},
        {20, "MAIL", "", "Rejected DISP request: NOFILE\r\n"},
        {20, "", "", ""},
    };
    for (const row& r : rows) {
        door.security_level = r.level;
        cmd.cmd_line = r.typed;
        shown.clear();
        xlat("OSPXMORE");
        EXPECT_EQ(cmd.cmd_line.str(), r.left) << "level " << r.level << " typed " << r.typed;
        if (*r.shown_has) {
            EXPECT_TRUE(in_order(shown, {r.shown_has}))
                << "level " << r.level << " typed " << r.typed;
        } else {
            EXPECT_EQ(shown, "") << "level " << r.level << " typed " << r.typed;
        }
    }
    // From the first table on, comments start with ";" everywhere.
    EXPECT_EQ(readbas.comment_char, ';');
}

TEST_F(Xlat, TheLanguageFormOfTheTable) {
    dir.write("OSPXMORE.SPA", "10 HELLO HOLA\r\n");
    door.caller_language = ".SPA";
    cmd.cmd_line = "HELLO";
    xlat("OSPXMORE");
    EXPECT_EQ(cmd.cmd_line.str(), "HOLA");
    door.caller_language = ".FRA";
    cmd.cmd_line = "HELLO";
    xlat("OSPXMORE");
    EXPECT_EQ(cmd.cmd_line.str(), "GREETING");
}

TEST_F(Xlat, NoTableChangesNothing) {
    cmd.cmd_line = "  HELLO  THERE ";
    xlat("NOTABLE");
    EXPECT_EQ(cmd.cmd_line.str(), "HELLO  THERE");  // only the ends are trimmed
    cmd.cmd_line = "HELLO";
    xlat("");
    EXPECT_EQ(cmd.cmd_line.str(), "HELLO");
    EXPECT_EQ(readbas.comment_char, '#');
    EXPECT_EQ(shown, "");
}

// A table line holds 129 characters; the rest of a longer line is no line
// of its own.
TEST_F(Xlat, ALongLineIsCutNotSplit) {
    const std::string long_word(140, 'W');
    dir.write("LONGTAB",
              "10 LONG " + long_word + "\r\n" + std::string(129, ' ') + "10 HELLO SNEAKY\r\n");
    cmd.cmd_line = "LONG";
    xlat("LONGTAB");
    EXPECT_EQ(cmd.cmd_line.str(), std::string(129 - 8, 'W'));
    cmd.cmd_line = "HELLO";
    xlat("LONGTAB");
    EXPECT_EQ(cmd.cmd_line.str(), "HELLO");
}

TEST_F(Xlat, TheDebugLogTellsTheTranslation) {
    std::string logged;
    test::capture_into(diag.debug_log, logged);
    diag.debug_log_on = true;
    door.security_level = 10;
    cmd.cmd_line = "HELLO X";
    xlat("OSPXMORE");
    cmd.cmd_line = "HELLO";
    xlat("OSPXMORE");
    diag.debug_log_on = false;
    rt::close(diag.debug_log);
    EXPECT_EQ(logged,
              "[xlat: from=HELLO to=GREETING X]\r\n"
              "[xlat: from=HELLO to=GREETING ]\r\n");
}

TEST_F(Xlat, DispRequest) {
    savestr(output.caller_log_name, dir.file("CALLER.LOG"));
    disp_request("BULLETIN");
    EXPECT_EQ(shown, "Bulletin text\r\n");
    shown.clear();
    disp_request("NOFILE");
    EXPECT_EQ(shown, "Rejected DISP request: NOFILE\r\n");
    EXPECT_EQ(dir.read("CALLER.LOG"),
              "      Rejected DISP request: NOFILE" + std::string(62 - 35, ' ') + "\r\n");
    free_str(output.caller_log_name);
}

}  // namespace
