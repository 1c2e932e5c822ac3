// The download security file (its records, short lines, upper case, FREE
// and NOTIME, the first covering record deciding) and the level and password
// checks of check_file_access and check_password.
#include "kit/display/file_security.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>

#include "kit/display/file_fixture.h"
#include "kit/display/xlat.h"
#include "kit/door/errors.h"
#include "kit/output/macros.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/support/readbas.h"

namespace {

using file_test::logged;

class FileSecurity : public file_test::FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        // By the time a display request is checked, the command translation
        // has made ";" the comment character.
        readbas.comment_char = ';';
    }
    void TearDown() override {
        readbas_close();
        FileTest::TearDown();
    }
};

TEST_F(FileSecurity, RecordsAsRead) {
    dir.write("DLPATH.LST",
              "c:\\pcb\\files\\,*.zip,20,secret\r\n"
              "; a comment line\r\n"
              "  C:\\GEN , *.* , 5 , FREE\r\n"
              "d:\\short\r\n"
              "*.doc\r\n"
              "30,notime\r\n"
              ",,,\r\n"
              "C:\\" +
                  std::string(70, 'X') + "," + std::string(70, 'y') + ",L1X2,Free\r\n" +
                  "C:\\LAST,*.ZIP,30");
    struct row {
        std::string directory;
        std::string pattern;
        std::int16_t level;
        std::string password;
    };
    // Leading spaces go, inner and trailing ones stay. A longer field keeps
    // 64 characters and its last one.
    const row rows[] = {
        {"C:\\PCB\\FILES", "*.ZIP", 20, "SECRET"},
        {"C:\\GEN ", "*.* ", 5, ""},
        {"D:\\SHORT", "*.DOC", 30, ""},
        {"", "", 0, ""},
        {"C:\\" + std::string(62, 'X'), std::string(65, 'Y'), 12, ""},
        // The end of the file is an empty field.
        {"C:\\LAST", "*.ZIP", 30, ""},
        {"", "", 0, ""},
    };
    openfile("DLPATH.LST");
    ASSERT_TRUE(readbas.last_open_ok);
    for (const row& r : rows) {
        SCOPED_TRACE(r.directory);
        security_record record;
        read_security_record(record);
        EXPECT_EQ(record.directory.str(), r.directory);
        EXPECT_EQ(record.pattern.str(), r.pattern);
        EXPECT_EQ(record.level, r.level);
        EXPECT_EQ(record.password.str(), r.password);
    }
    EXPECT_TRUE(readbas_eof());
}

TEST_F(FileSecurity, LevelsBeyondSixteenBitsMeanNobody) {
    dir.write("DLPATH.LST", "A,B,32767,\r\nA,B,32768,\r\nA,B,99999,\r\nA,B,99999999999,\r\n");
    openfile("DLPATH.LST");
    for (int expected : {32767, 32767, 32767, 32767}) {
        security_record record;
        read_security_record(record);
        EXPECT_EQ(record.level, expected);
    }
}

TEST_F(FileSecurity, TheEndOfTheFileAddsNoPassword) {
    // Blank lines or a Ctrl-Z after the last record make records of empty
    // fields, which allow what no record before them covered.
    for (const char* end : {"", "\r\n", "\r\n\r\n", "\r\n\r\n\r\n\r\n\r\n", "\x1A", "\r\n\x1A"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        dir.write("DLPATH.LST", std::string("C:\\FILES,*.ZIP,20,SECRET\r\n") + end);
        door.security_level = 10;
        shown.clear();
        EXPECT_TRUE(check_file_access("C:\\OTHER\\A.TXT", "DLPATH.LST"));
        EXPECT_EQ(shown, "");
        EXPECT_FALSE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
    }
}

TEST_F(FileSecurity, TheFirstCoveringRecordDecides) {
    dir.write("DLPATH.LST",
              "C:\\FILES,*.ZIP,20,FREE\r\n"
              ",SECRET.TXT,50,NOTIME\r\n"
              "C:\\PCB\\GEN\\,*.*,0,\r\n"
              "C:\\PCB\\GEN,*.*,99,\r\n"
              "C:\\FILES\\EMPTY,,40,FREE\r\n"
              "c:\\files\\hidden\r\n"
              "*.doc\r\n"
              "30,free\r\n"
              "C:\\HIGH,*.*,99999,\r\n"
              "C:\\,*.*,15,\r\n");
    struct row {
        std::int16_t level;  // the caller's
        const char* file;
        bool allowed;
        const char* area;  // named in the refusal
    };
    const row rows[] = {
        // Directory C:\FILES, pattern *.ZIP, level 20, no password.
        {20, "C:\\FILES\\A.ZIP", true, ""},
        {10, "C:\\FILES\\A.ZIP", false, "*.ZIP"},
        {10, "C:\\FILES\\A.TXT", true, ""},
        {10, "C:\\FILES\\SUB\\A.ZIP", true, ""},
        {10, "C:\\OTHER\\A.ZIP", true, ""},
        // DOS names: case does not matter, and "/" separates as "\" does.
        {10, "c:\\files\\a.zip", false, "*.ZIP"},
        {10, "C:/FILES/A.ZIP", false, "*.ZIP"},
        // An empty directory covers every directory.
        {10, "C:\\ANY\\SECRET.TXT", false, "SECRET.TXT"},
        {10, "D:SECRET.TXT", false, "SECRET.TXT"},
        {10, "SECRET.TXT", false, "SECRET.TXT"},
        {50, "C:\\ANY\\SECRET.TXT", true, ""},
        // The first record that covers a file wins over a stricter one.
        {10, "C:\\PCB\\GEN\\NEWS", true, ""},
        // An empty pattern is the whole directory, named by the file.
        {10, "C:\\FILES\\EMPTY\\X.Y", false, "X.Y"},
        {40, "C:\\FILES\\EMPTY\\X.Y", true, ""},
        // A record over three lines.
        {20, "C:\\FILES\\HIDDEN\\A.DOC", false, "*.DOC"},
        {30, "C:\\FILES\\HIDDEN\\A.DOC", true, ""},
        {20, "C:\\FILES\\HIDDEN\\A.TXT", true, ""},
        {32000, "C:\\HIGH\\ANY", false, "ANY"},
        // The root.
        {10, "C:\\ROOT.TXT", false, "ROOT.TXT"},
        {15, "C:\\ROOT.TXT", true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.level) + " " + r.file);
        door.security_level = r.level;
        shown.clear();
        std::filesystem::remove(dir.file("CALLER"));
        // As a prompt leaves it; Enter for the pause after a refusal.
        output.line_count = 1;
        bios::clear_keys();
        bios::push_text("\r");
        EXPECT_EQ(check_file_access(r.file, "DLPATH.LST"), r.allowed);
        if (r.allowed) {
            EXPECT_EQ(shown, "");
            EXPECT_EQ(caller_log(), "");
        } else {
            // The refusal, and the pause that lets the caller read it.
            const std::string message =
                "Insufficient Download Security for (" + std::string(r.area) + ")";
            EXPECT_TRUE(test::in_order(shown, {message + "\r\n", "Press (Enter) to continue:"}));
            EXPECT_EQ(shown.find(message), 0u) << shown;
            EXPECT_EQ(caller_log(), logged(message));
        }
        // The file is closed again.
        EXPECT_EQ(readbas.readbas_buffer, nullptr);
    }
    EXPECT_EQ(trace.text, "");
}

TEST_F(FileSecurity, NoPauseForAnExpertOrWithoutPaging) {
    dir.write("DLPATH.LST", "C:\\FILES,*.ZIP,20,\r\n");
    door.security_level = 10;
    for (int expert = 0; expert < 2; ++expert) {
        user.user_rec.ur_expert = expert ? 'Y' : 'N';
        door.no_pause = !expert;
        output.line_count = 1;
        shown.clear();
        EXPECT_FALSE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
        EXPECT_EQ(shown, "Insufficient Download Security for (*.ZIP)\r\n");
    }
}

TEST_F(FileSecurity, NoRecordCoversAnything) {
    for (const char* text : {"", "\r\n", "\r\n\r\n", "; only a comment\r\n", "\x1A"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        dir.write("DLPATH.LST", text);
        door.security_level = 0;
        EXPECT_TRUE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
        EXPECT_EQ(shown, "");
    }
}

// ---- the password ----

// Every file in the test's directory but the security file (where the sysop
// keeps the passwords), and everything the door holds of what was typed,
// must be free of secret (in any case).
::testing::AssertionResult nowhere(const std::string& secret, const test::temp_dir& dir,
                                   const std::string& shown, const std::string& trace) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string needle = lower(secret);
    auto check = [&](const std::string& where, const std::string& text) {
        return lower(text).find(needle) == std::string::npos
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "\"" << secret << "\" in " << where << ":\n"
                                                   << text;
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(entry.path(), dir.path()).string();
        if (rel == "DLPATH.LST") continue;
        if (auto r = check(rel, dir.read(rel)); !r) return r;
    }
    for (const auto& [where, text] : {std::pair<std::string, std::string>{"the screen", shown},
                                      {"the DOS reports", trace},
                                      {"current_line", output.current_line.str()},
                                      {"cmd_line", cmd.cmd_line.str()},
                                      {"cmd_word", cmd.cmd_word.str()},
                                      {"type_ahead", output.type_ahead.str()},
                                      {"param_3", macros.param_3.str()}}) {
        if (auto r = check(where, text); !r) return r;
    }
    return ::testing::AssertionSuccess();
}

class Password : public FileSecurity {
  protected:
    void SetUp() override {
        FileSecurity::SetUp();
        dir.write("DLPATH.LST",
                  "C:\\FILES,*.ZIP,20,SECRET\r\n"
                  "C:\\FILES,*.*,10,ABCDEFGHIJKLMNOPQRST\r\n");
        door.security_level = 20;
        output.line_count = 1;
    }
};

constexpr std::string_view zip_prompt = "Enter password for (*.ZIP) access: ";

TEST_F(Password, TypedInAnyCaseAsDots) {
    for (const char* typed : {"secret\r", "SECRET\r", "SeCrEt\r"}) {
        SCOPED_TRACE(typed);
        shown.clear();
        type_slowly(typed);
        EXPECT_TRUE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
        EXPECT_EQ(shown, std::string(zip_prompt) + "......\r\n");
        EXPECT_EQ(caller_log(), "");
        EXPECT_FALSE(input.call_ended);
    }
}

TEST_F(Password, EmptyAnswerIsRefusedWithoutAWord) {
    type_slowly("\r");
    EXPECT_FALSE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
    EXPECT_EQ(shown, std::string(zip_prompt) + "\r\n");
    EXPECT_EQ(caller_log(), "");
}

TEST_F(Password, WrongPasswordIsRefusedAndWhatWasTypedIsNowhere) {
    work_files.capture_name = "DEBUG.OUT";
    open_debug_log(work_files.capture_name);
    ASSERT_TRUE(diag.debug_log_on);
    // The wrong password, then Enter at the pause after the refusal.
    type_slowly("Hunter2\r\r");
    EXPECT_FALSE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
    close_debug_log();
    const std::string refusal = "Wrong password for (*.ZIP) access!";
    EXPECT_TRUE(test::in_order(
        shown, {zip_prompt, ".......\r\n", refusal + "\r\n", "Press (Enter) to continue:"}));
    EXPECT_EQ(caller_log(), logged(refusal));
    // The capture file got what the caller saw.
    EXPECT_TRUE(test::in_order(dir.read("DEBUG.OUT"), {zip_prompt, ".......\r\n", refusal}));
    EXPECT_TRUE(nowhere("Hunter2", dir, shown, trace.text));
    EXPECT_FALSE(input.call_ended);
}

TEST_F(Password, ARedrawOfThePromptShowsDots) {
    // Ctrl-K half-way through draws the prompt line again.
    type_slowly("sec\x0Bret\r");
    EXPECT_TRUE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
    EXPECT_TRUE(test::in_order(shown, {zip_prompt, "...^K", zip_prompt, "......\r\n"}));
    EXPECT_TRUE(nowhere("sec", dir, shown, trace.text));
    EXPECT_TRUE(nowhere("ret", dir, shown, trace.text));
}

TEST_F(Password, AtMostTwentyCharacters) {
    // What passes twenty characters is refused at the keyboard (its bell is
    // not sent: the caller has the alarm off).
    type_slowly("abcdefghijklmnopqrstuvwxy\r");
    EXPECT_TRUE(check_file_access("C:\\FILES\\A.TXT", "DLPATH.LST"));
    EXPECT_TRUE(test::in_order(
        shown, {"Enter password for (A.TXT) access: ", std::string(20, '.'), "\x18\b \b"}));
    EXPECT_TRUE(nowhere("uvw", dir, shown, trace.text));
}

TEST_F(Password, TheLevelComesFirst) {
    door.security_level = 19;
    type_slowly("\r");
    EXPECT_FALSE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
    EXPECT_EQ(shown.find("Enter password"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Insufficient Download Security for (*.ZIP)\r\n"), 0u) << shown;
}

TEST_F(Password, ACallThatEndsAtThePromptIsRefusedWithoutAWord) {
    // Nobody types: the keyboard time-out ends the call.
    EXPECT_FALSE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
    EXPECT_TRUE(input.call_ended);
    EXPECT_EQ(shown.find("Wrong password"), std::string::npos) << shown;
    EXPECT_EQ(caller_log().find("Wrong password"), std::string::npos);
}

TEST_F(Password, CheckPasswordOnItsOwn) {
    // Any area, level and refusal; the password is compared as stored.
    type_slowly("open sesame\r");
    EXPECT_TRUE(check_password("THE VAULT", 20, "OPEN SESAME", "Not for you:"));
    EXPECT_TRUE(test::in_order(shown, {"Enter password for (THE VAULT) access: "}));
    shown.clear();
    EXPECT_FALSE(check_password("THE VAULT", 21, "OPEN SESAME", "Not for you:"));
    EXPECT_EQ(shown.find("Not for you: (THE VAULT)\r\n"), 0u) << shown;
    // A stored password in lower case can never be typed: answers are
    // upper-cased.
    shown.clear();
    type_slowly("x\r\r");
    EXPECT_FALSE(check_password("LOWER", 0, "x", "No"));
}

// A display request of the command translation goes through the check.
TEST_F(Password, DisplayRequestThroughTheTranslation) {
    dir.write("OSPXMORE", "10 VAULT DISP-VAULT.TXT\r\n10 TOP DISP-TOP.TXT\r\n");
    dir.write("VAULT.TXT", "The vault is open\r\n");
    dir.write("TOP.TXT", "Top level only\r\n");
    dir.write("DLPATH.LST", ",VAULT.TXT,10,OPEN\r\n,TOP.TXT,100,\r\n");
    savestr(pcbdat_config.security_file_name, "DLPATH.LST");
    door.security_level = 10;

    // A wrong password (then Enter at the pause), and the right one.
    type_slowly("shut\r\ropen\r");
    cmd.cmd_line = "VAULT";
    xlat("OSPXMORE");
    EXPECT_EQ(shown.find("The vault is open"), std::string::npos) << shown;
    EXPECT_TRUE(test::in_order(
        shown, {"Enter password for (VAULT.TXT) access: ....\r\n",
                "Wrong password for (VAULT.TXT) access!\r\n",
                "Press (Enter) to continue:", "Rejected DISP request: VAULT.TXT\r\n"}));
    shown.clear();
    cmd.cmd_line = "VAULT";
    xlat("OSPXMORE");
    EXPECT_EQ(shown, "Enter password for (VAULT.TXT) access: ....\r\nThe vault is open\r\n");

    // Below the level: no prompt.
    shown.clear();
    output.line_count = 1;
    type_slowly("\r");
    cmd.cmd_line = "TOP";
    xlat("OSPXMORE");
    EXPECT_TRUE(test::in_order(
        shown, {"Insufficient Download Security for (TOP.TXT)\r\n",
                "Press (Enter) to continue:", "Rejected DISP request: TOP.TXT\r\n"}));
    EXPECT_EQ(shown.find("Top level only"), std::string::npos) << shown;
    EXPECT_EQ(caller_log(), logged("Wrong password for (VAULT.TXT) access!") +
                                logged("Rejected DISP request: VAULT.TXT") +
                                logged("Insufficient Download Security for (TOP.TXT)") +
                                logged("Rejected DISP request: TOP.TXT"));
    EXPECT_TRUE(nowhere("shut", dir, shown, trace.text));
    EXPECT_FALSE(input.call_ended);
}

using FileSecurityDeathTest = FileSecurity;

TEST_F(FileSecurityDeathTest, AMissingSecurityFileEndsTheDoor) {
    for (const char* name : {"NOSUCH.LST", ""}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(dir.file("$door.err"));
        EXPECT_EXIT(check_file_access("C:\\FILES\\A.ZIP", name), testing::ExitedWithCode(99), "");
        const std::string log = dir.read("$door.err");
        EXPECT_NE(log.find("\r\n Error: [701] Can't open: " + std::string(name) + "\r\n"),
                  std::string::npos)
            << log;
    }
}

}  // namespace
