// Macro substitution against a caller written as bytes at their offsets in
// PCBOARD.SYS and the USERS record, a clock set by hand and a captured line
// to the caller.
#include "kit/output/macros.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/serial/com_port.h"
#include "kit/support/heap_strings.h"
#include "platform/host/clock.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"

namespace {

using test::mbf;

std::string caller_output;
void capture(std::string_view text) {
    caller_output.append(text);
}

class MacrosTest : public testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        host::set_clock(&clock);
        reset_pcboard_sys();
        reset_user_rec();
        reset_pcboard_dat();
        reset_output();
        reset_work_files();

        // PCBOARD.SYS
        put(sys(), 0, " 0");  // no local display: the tests need no screen
        put(sys(), 13, "9600 ");
        put(sys(), 18, "2400 ");
        put16(sys(), 52, 600);   // logon 10:00
        put16(sys(), 61, 90);    // minutes allowed
        put16(sys(), 63, 2048);  // daily K
        put16(sys(), 109, 1234);
        // The USERS record
        put_field(usr(), 25, 24, "SPRINGFIELD");
        put_field(usr(), 61, 13, "555-1234");
        put_field(usr(), 74, 13, "555-9876\x01");
        put(usr(), 87, "910401");
        put(usr(), 93, "09:05");
        put16(usr(), 108, 1234);
        usr()[110] = 23;  // page length
        put16(usr(), 111, 12);
        put16(usr(), 113, 34567);
        put_bytes(usr(), 115, mbf<8>(1048576));  // bytes today
        put(usr(), 185, "911231");
        put_bytes(usr(), 208, mbf<8>(5000000));
        put_bytes(usr(), 216, mbf<8>(0));
        usr()[393] = 7;
        // The door's own values
        door.caller_first_name = "BOB";
        door.caller_name = "BOB SMITH";
        door.system_dir = "C:\\PCB";
        door.home_dir = "C:\\DOORS";
        door.security_level = 20;
        door.current_conference = 0;
        work_files.result_file_name = "\\$DOOR.RES";
        work_files.scratch_name = "5.ZIP";
        work_files.mail_name = "5.ZIP";
        savestr(pcbdat_config.sysop_name, "THE SYSOP  ");
        savestr(pcbdat_config.node_number, "3  ");
        savestr(pcbdat_config.board_name, "KESTREL BBS \x1a");
        pcbdat_config.event_time = "02:00";
        serial.com_port = 2;
        diag.debug_log_on = false;

        door.local_mode = false;
        caller_output.clear();
        serial.com_write_hook = capture;
    }
    void TearDown() override {
        serial.com_write_hook = nullptr;
        host::set_clock(nullptr);
        reset_macros();
        reset_pcboard_dat();
        reset_pcboard_sys();
        reset_user_rec();
        reset_output();
        reset_work_files();
        door.local_mode = true;
    }

    static std::span<std::uint8_t> sys() { return test::bytes_of(pcbsys.pcbsys_rec); }
    static std::span<std::uint8_t> usr() { return test::bytes_of(user.user_rec); }
    static void put(std::span<std::uint8_t> rec, std::size_t offset, std::string_view bytes) {
        test::put(rec, offset, bytes);
    }
    // A text field: the text, then spaces up to the width.
    static void put_field(std::span<std::uint8_t> rec, std::size_t offset, std::size_t width,
                          std::string_view text) {
        std::string field(text);
        field.resize(width, ' ');
        put(rec, offset, field);
    }
    template <std::size_t N>
    static void put_bytes(std::span<std::uint8_t> rec, std::size_t offset,
                          const std::array<std::uint8_t, N>& b) {
        put(rec, offset, std::string_view(reinterpret_cast<const char*>(b.data()), N));
    }
    // v as its 16 bits, a negative value as its two's complement.
    static void put16(std::span<std::uint8_t> rec, std::size_t offset, int v) {
        test::put16(rec, offset, static_cast<std::uint16_t>(v));
    }

    static std::string expand(std::string_view text) {
        string255 t(text);
        expand_macros(t);
        return t.str();
    }

    host::manual_clock clock{1991, 6, 25, 10, 45, 30};
};

struct text_case {
    const char* text;
    const char* expected;
};

TEST_F(MacrosTest, CallerAndDoorValues) {
    const text_case cases[] = {
        {"$C$", "2400"},
        {"@BPS@", "2400"},
        {"$B$", "9600"},
        {"$N$", "2"},
        {"$R$", "\\$DOOR.RES"},
        {"$@$", "@C:\\PCB\\$DOOR.NAM"},
        {"$FIRST$", "BOB"},
        {"@FIRST@", "BOB"},
        {"$SCRATCH$ $MAIL$", "5.ZIP 5.ZIP"},
        {"$SYSOP$", "THE SYSOP"},
        {"$NAME$", "BOB SMITH"},
        {"@USER@", "BOB SMITH"},
        {"$CONF$", "7"},
        // The minutes left as last stored, not worked out again.
        {"$TIME$", "1,234"},
        {"@TIMELEFT@", "1,234"},
        {"$NODE$", "3"},
        {"$CONFNUM$", "0"},
        {"@BOARDNAME@", "KESTREL BBS"},
        {"@CITY@", "SPRINGFIELD"},
        {"@DATAPHONE@", "555-1234"},
        {"@HOMEPHONE@", "555-9876"},
        {"@DAYBYTES@", "1,024k"},
        {"@DLBYTES@", "4,882k"},
        {"@UPBYTES@", "0k"},
        {"@DLFILES@", "34,567"},
        {"@UPFILES@", "12"},
        {"@EXPDATE@", "12-31-91"},
        {"@LASTDATEON@", "04-01-91"},
        {"@LASTTIMEON@", "09:05"},
        {"@INCONF@", ""},
        {"@NUMCALLS@", "-1"},
        {"@NUMTIMESON@", "1,234"},
        {"@SECURITY@", "20"},
        {"@SYSDATE@", "06-25-91"},
        {"@SYSTIME@", "10:45"},
        {"@TIMELIMIT@", "90"},
        {"@TIMEUSED@", "45"},
        {"$LASTMSGNO$ $MSGCOUNT$", "0 0"},
        {"$YES$/$NO$", "YES/NO"},
        {"@EVENT@", "02:00"},
        {"$PLAY$", "C:\\DOORS"},
        // Recognised, and left as it stands.
        {"$DISP-NEWS$", "$DISP-NEWS$"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text;
}

TEST_F(MacrosTest, EveryNameWhereverItStandsAndOnlyWhenWhole) {
    output.ansi_mode = true;
    macros.param_2 = "two";
    macros.param_3 = "three";
    macros.param_4 = "four";
    macros.param_5w = 5;
    macros.param_6w = 6;
    macros.param_7l = 7;
    macros.param_8s = mbf<4>(8);
    const text_case names[] = {
        {"$2$", "two"},
        {"$3$", "three"},
        {"$4$", "four"},
        {"$5W$", "5"},
        {"$6W$", "6"},
        {"$7L$", "7"},
        {"$8S$", "8"},
        {"$C$", "2400"},
        {"$B$", "9600"},
        {"$N$", "2"},
        {"$R$", "\\$DOOR.RES"},
        {"$@$", "@C:\\PCB\\$DOOR.NAM"},
        {"$FIRST$", "BOB"},
        {"$SCRATCH$", "5.ZIP"},
        {"$MAIL$", "5.ZIP"},
        {"$SYSOP$", "THE SYSOP"},
        {"$NAME$", "BOB SMITH"},
        {"$CONF$", "7"},
        {"$TIME$", "1,234"},
        {"$NODE$", "3"},
        {"$CONFNUM$", "0"},
        {"@BOARDNAME@", "KESTREL BBS"},
        {"@BYTELIMIT@", "2,048k"},
        {"@BYTESLEFT@", "1,024k"},
        {"@CITY@", "SPRINGFIELD"},
        {"@DATAPHONE@", "555-1234"},
        {"@DAYBYTES@", "1,024k"},
        {"@DLBYTES@", "4,882k"},
        {"@DLFILES@", "34,567"},
        {"@EXPDATE@", "12-31-91"},
        {"@FIRST@", "BOB"},
        {"@HOMEPHONE@", "555-9876"},
        {"@INCONF@", ""},
        {"@LASTDATEON@", "04-01-91"},
        {"@LASTTIMEON@", "09:05"},
        {"@NUMCALLS@", "-1"},
        {"@NUMTIMESON@", "1,234"},
        {"@SECURITY@", "20"},
        {"@SYSDATE@", "06-25-91"},
        {"@SYSTIME@", "10:45"},
        {"@TIMELEFT@", "1,234"},
        {"@TIMELIMIT@", "90"},
        {"@TIMEUSED@", "45"},
        {"@UPBYTES@", "0k"},
        {"@UPFILES@", "12"},
        {"@USER@", "BOB SMITH"},
        {"$LASTMSGNO$", "0"},
        {"$MSGCOUNT$", "0"},
        {"$YES$", "YES"},
        {"$NO$", "NO"},
        {"@EVENT@", "02:00"},
        {"$RED$", "\x1b[0;1;31m"},
        {"$GREEN$", "\x1b[0;1;32m"},
        {"$YELLOW$", "\x1b[0;1;33m"},
        {"$BLUE$", "\x1b[0;1;34m"},
        {"$MAGENTA$", "\x1b[0;1;35m"},
        {"$CYAN$", "\x1b[0;1;36m"},
        {"$WHITE$", "\x1b[0;1;37m"},
        {"$GRAY$", "\x1b[0m"},
        {"$DEFAULT$", "\x1b[0m"},
        {"@CLS@", "\x1b[2J\x0c"},
        {"$CLREOL$", "\x1b[K"},
        {"$NONSTOP$", ""},
        {"$PLAY$", "C:\\DOORS"},
        {"@BPS@", "2400"},
    };
    for (const auto& c : names) {
        const std::string name(c.text);
        const std::string value(c.expected);
        SCOPED_TRACE(name);
        EXPECT_EQ(expand("<" + name + ">"), "<" + value + ">");
        EXPECT_EQ(expand(name + name), value + value);
        // Next to lead characters that begin no name of their own.
        EXPECT_EQ(expand("$" + name + "@"), "$" + value + "@");
        // Cut short, in lower case, or with a character inside: no name.
        const std::string cut = name.substr(0, name.size() - 1);
        EXPECT_EQ(expand("<" + cut), "<" + cut);
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower != name) {
            EXPECT_EQ(expand(lower), lower);
        }
        const std::string split = name.substr(0, 2) + " " + name.substr(2);
        EXPECT_EQ(expand(split), split);
        // At the very end of a full text, whole and cut by the 255.
        const std::string pad(255 - name.size(), '.');
        EXPECT_EQ(expand(pad + name), (pad + value).substr(0, 255));
        const std::string over = pad + "." + name;
        EXPECT_EQ(expand(over), over.substr(0, 255));
    }
}

TEST_F(MacrosTest, NamesThatShareCharactersGoInTableOrder) {
    const text_case cases[] = {
        // The closing sign of one name opens the next: the later table entry
        // ($B$ before $FIRST$) goes first and breaks the other one.
        {"$FIRST$B$", "$FIRST9600"},
        {"$NAME$B$", "$NAME9600"},
        // Names that begin alike.
        {"$C$$CONF$$CONFNUM$$CYAN$", "240070"},
        {"$N$$NO$$NAME$$NODE$", "2NOBOB SMITH3"},
        {"@TIMELEFT@@TIMELIMIT@@TIMEUSED@", "1,2349045"},
        {"$CONFNUM", "$CONFNUM"},
        {"$CONF$NUM$", "7NUM$"},
        {"$$N$FIRST$", "$2FIRST$"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text;
}

TEST_F(MacrosTest, SignedAndUnsignedFields) {
    put16(usr(), 108, -1);  // calls: signed
    put16(usr(), 113, -1);  // downloads: a word
    put16(sys(), 109, -5);
    EXPECT_EQ(expand("@NUMTIMESON@"), "-1");
    EXPECT_EQ(expand("@DLFILES@"), "65,535");
    EXPECT_EQ(expand("$TIME$"), "-5");
}

TEST_F(MacrosTest, MessageParameters) {
    struct {
        void (*set)();
        const char* text;
        const char* expected;
    } cases[] = {
        {[] { macros.param_5w = 65535; }, "$5W$", "65,535"},
        {[] { macros.param_5w = 999; }, "$5W$", "999"},
        {[] { macros.param_6w = 1000; }, "$6W$", "1,000"},
        {[] { macros.param_7l = 1234567; }, "$7L$", "1,234,567"},
        {[] { macros.param_7l = -1234567; }, "$7L$", "-1,234,567"},
        // A leading minus sign is not grouped as a digit.
        {[] { macros.param_7l = -123; }, "$7L$", "-123"},
        // A number keeps its first 8 characters.
        {[] { macros.param_7l = 2147483647; }, "$7L$", "21,474,836"},
        {[] { macros.param_8s = mbf<4>(2048); }, "$8S$", "2,048"},
        {[] { macros.param_8s = mbf<4>(1234567); }, "$8S$", "1,234,567"},
        // A real keeps 10 characters.
        {[] { macros.param_8s = mbf<4>(std::uint64_t{1} << 40); }, "$8S$", "1,099,511,627"},
        {[] { macros.param_2 = "1.5"; }, "Ratio $2$:1", "Ratio 1.5:1"},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(expand(c.text), c.expected) << c.text;
    }
}

TEST_F(MacrosTest, PlainParametersGoInLast) {
    // Nothing inside their values is expanded...
    macros.param_3 = "$FIRST$";
    EXPECT_EQ(expand("$3$ and $FIRST$"), "$FIRST$ and BOB");
    // ...except a later plain parameter: they go in as $2$, $3$, $4$.
    macros.param_2 = "$3$";
    macros.param_3 = "three";
    macros.param_4 = "$2$";
    EXPECT_EQ(expand("[$2$] [$4$]"), "[three] [$2$]");
}

TEST_F(MacrosTest, MessageBaseFiguresStartAtZero) {
    macros.msg_base.msg_count = mbf<4>(5000);
    macros.msg_base.last_msg_number = 12345;
    EXPECT_EQ(expand("$MSGCOUNT$ $LASTMSGNO$"), "5,000 12,345");
    reset_macros();
    EXPECT_EQ(expand("$MSGCOUNT$ $LASTMSGNO$"), "0 0");
}

TEST_F(MacrosTest, DownloadLimitAndBytesLeft) {
    struct {
        int daily_k;
        std::uint16_t extra_k;
        std::uint64_t bytes_today;
        const char *limit, *left;
    } cases[] = {
        {32767, 0, 0, "Unlimited", "Unlimited"},
        {32767, 500, 99999999, "Unlimited", "Unlimited"},
        {2048, 0, 1048576, "2,048k", "1,024k"},
        // The extra K of the USERS record adds to the day's limit, as a word.
        {100, 50, 51200, "100k", "100k"},
        {100, 0, 1023, "100k", "99k"},
        {-1, 0, 0, "-1k", "0k"},
        // Held between 0 and 65535.
        {100, 0, 1048576, "100k", "0k"},
        {32000, 65535, 0, "32,000k", "65,535k"},
    };
    for (const auto& c : cases) {
        put16(sys(), 63, c.daily_k);
        put16(usr(), 396, c.extra_k);
        put_bytes(usr(), 115, mbf<8>(c.bytes_today));
        EXPECT_EQ(expand("@BYTELIMIT@"), c.limit) << c.daily_k;
        EXPECT_EQ(expand("@BYTESLEFT@"), c.left) << c.daily_k << " " << c.extra_k;
    }
}

TEST_F(MacrosTest, ByteTotalsBeyondThirtyTwoBits) {
    // 3 GB downloaded in all: shown, not a run-time error.
    put_bytes(usr(), 208, mbf<8>(std::uint64_t{3} << 30));
    EXPECT_EQ(expand("@DLBYTES@"), "3,145,728k");
    put_bytes(usr(), 115, mbf<8>(std::uint64_t{1} << 40));
    EXPECT_EQ(expand("@BYTESLEFT@"), "0k");
}

TEST_F(MacrosTest, TenReplacementsPerStepAndTheRestart) {
    // Eleven in one text: ten in the first step, the eleventh after the
    // restart.
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "$FIRST$.";
    std::string expected;
    for (int i = 0; i < 11; ++i) expected += "BOB.";
    EXPECT_EQ(expand(eleven), expected);
    EXPECT_EQ(expand("$FIRST$$FIRST$"), "BOBBOB");
    EXPECT_EQ(expand("$FIRST$$NAME$!"), "BOBBOB SMITH!");
}

TEST_F(MacrosTest, RestartLimitIsSharedByTheText) {
    // A first name that brings its own macro back: each expansion replaces
    // ten times, and the scan restarts at most 19 times per text, so the
    // value is expanded at most 20 times. A find at index 4 ($5W$) does not
    // count; any later one uses up a restart.
    door.caller_first_name = "$FIRST$x";
    const struct {
        const char *before, *shown;
        std::size_t x_count;
    } cases[] = {
        {"", "", 200},        {"$5W$", "0", 200},          {"$6W$", "0", 190},
        {"$C$", "2400", 190}, {"$C$$B$", "24009600", 180},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(std::string(c.before) + "$FIRST$"),
                  c.shown + std::string("$FIRST$") + std::string(c.x_count, 'x'))
            << c.before;
    }
}

TEST_F(MacrosTest, ReplaceText) {
    string255 t("ab ab ab ab ab ab ab ab ab ab ab ab");
    replace_text(t, "ab", "X");
    EXPECT_EQ(t, "X X X X X X X X X X ab ab");

    // A value holding its own name is replaced again, ten times in all.
    t = "[$A$]";
    replace_text(t, "$A$", "<$A$>");
    EXPECT_EQ(t, "[<<<<<<<<<<$A$>>>>>>>>>>]");

    t = "none here";
    replace_text(t, "$A$", "value");
    EXPECT_EQ(t, "none here");

    // The value is cut at 128, the text at 255.
    t = "$A$";
    replace_text(t, "$A$", std::string(200, 'v'));
    EXPECT_EQ(t.str(), std::string(128, 'v'));
    t = std::string(250, 'a') + "$A$" + "zz";
    replace_text(t, "$A$", "0123456789");
    EXPECT_EQ(t.str(), std::string(250, 'a') + "01234");
}

TEST_F(MacrosTest, CutsAt128And255) {
    savestr(pcbdat_config.board_name, std::string(200, 'B'));
    EXPECT_EQ(expand("@BOARDNAME@"), std::string(128, 'B'));

    savestr(pcbdat_config.board_name, std::string(100, 'B'));
    std::string text = std::string(100, 'a') + "@BOARDNAME@" + std::string(139, 'b');
    ASSERT_EQ(text.size(), 250u);
    EXPECT_EQ(expand(text), std::string(100, 'a') + std::string(100, 'B') + std::string(55, 'b'));

    // A shorter text is cut back to its own maximum.
    pstring<10> shorter("$NAME$!");
    expand_macros(shorter);
    EXPECT_EQ(shorter, "BOB SMITH!");
    shorter = "$NAME$$C$";
    expand_macros(shorter);
    EXPECT_EQ(shorter, "BOB SMITH2");
}

TEST_F(MacrosTest, ColourWordsAndCodes) {
    const struct {
        bool ansi;
        const char* text;
        const char* expected;
    } cases[] = {
        {false, "$RED$Hello$DEFAULT$", "Hello"},
        {false, "@X1FHi@X07", "Hi"},
        {true, "$RED$Hi", "\x1b[0;1;31mHi"},
        {true, "$GRAY$$WHITE$", "\x1b[0m\x1b[0;1;37m"},
        {true, "$DEFAULT$", "\x1b[0m"},
        {true, "@X1FHi", "\x1b[0;1;44mHi"},
        {true, "@X0E$FIRST$@X07", "\x1b[0;1;33mBOB\x1b[0m"},
        // Invalid codes vanish, with ANSI on too; so does one cut short.
        {true, "a@Xg1b@X1zc", "abc"},
        {true, "end@X1", "end"},
        {true, "end@X", "end"},
        // Eleven of one code: the rest go on the next round.
        {false, "@X07@X07@X07@X07@X07@X07@X07@X07@X07@X07@X07.", "."},
        // A code that removing another one brings together is a code too.
        {false, "@@X07X1F!", "!"},
    };
    for (const auto& c : cases) {
        output.ansi_mode = c.ansi;
        EXPECT_EQ(expand(c.text), c.expected) << c.text << (c.ansi ? " (ANSI)" : "");
    }
}

TEST_F(MacrosTest, ScreenSequencesWhateverTheAnsiMode) {
    for (bool ansi : {false, true}) {
        output.ansi_mode = ansi;
        output.line_count = 17;
        EXPECT_EQ(expand("@CLS@Hi"), "\x1b[2J\x0cHi") << ansi;
        EXPECT_EQ(output.line_count, 1) << ansi;
        EXPECT_EQ(expand("a$CLREOL$b"), "a\x1b[Kb") << ansi;
    }
}

TEST_F(MacrosTest, ActionMacros) {
    output.line_count = 5;
    EXPECT_EQ(expand("x$NONSTOP$y"), "xy");
    EXPECT_EQ(output.line_count, -30000);

    output.line_count = 5;
    EXPECT_EQ(expand("x@MORE@y"), "xy");
    EXPECT_EQ(output.line_count, 24);  // page length 23, plus one

    EXPECT_TRUE(caller_output.empty());
    EXPECT_EQ(expand("a@BEEP@b"), "ab");
    EXPECT_EQ(caller_output, "\x07");

    // Once per expansion, however often the name occurs: eleven take two.
    caller_output.clear();
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "@BEEP@";
    EXPECT_EQ(expand(eleven), "");
    EXPECT_EQ(caller_output, "\x07\x07");
}

TEST_F(MacrosTest, WaitPausesBeforeTheTextIsSent) {
    output.line_count = 12;
    EXPECT_EQ(expand("one @WAIT@ two"), "one  two");
    // The pause has been shown already, and it reset the page.
    EXPECT_NE(caller_output.find("Press (Enter) to continue:"), std::string::npos) << caller_output;
    EXPECT_EQ(output.line_count, 1);
}

TEST_F(MacrosTest, ConferenceTest) {
    const text_case cases[] = {
        {"$IFMEMBER-0$Main", "YESMain"},
        {"[$IFMEMBER-0]", "[YES"},
        {"$IFMEMBER-$x", "YESx"},
        // Only the main board exists.
        {"$IFMEMBER-3$Sub", "NO Sub"},
        {"$IFMEMBER-12", "NO "},
        {"$IFMEMBER-99999999999$!", "NO !"},
        {"$IFMEMBER-0$ $IFMEMBER-1$", "YES NO "},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text;
}

TEST_F(MacrosTest, OtherTextsPassUnchanged) {
    const text_case cases[] = {
        {"plain text, no macro", "plain text, no macro"},
        {"$FOO$ @BAR@ $first$ @first@", "$FOO$ @BAR@ $first$ @first@"},
        {"$ @ $$ @@ $5 @", "$ @ $$ @@ $5 @"},
        {"US$100 at user@HOST", "US$100 at user@HOST"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text;
}

TEST_F(MacrosTest, DebugLinesWithALanguageAreKept) {
    const struct {
        bool debug;
        const char* language;
        const char* text;
        const char* expected;
    } cases[] = {
        {true, "DEU ", "{$FIRST$}", "{$FIRST$}"},
        {true, "    ", "{$FIRST$}", "{BOB}"},
        {false, "DEU ", "{$FIRST$}", "{BOB}"},
        {true, "DEU ", " {$FIRST$}", " {BOB}"},
    };
    for (const auto& c : cases) {
        diag.debug_log_on = c.debug;
        put(sys(), 80, c.language);
        EXPECT_EQ(expand(c.text), c.expected) << c.text << " " << c.debug << " " << c.language;
    }
    diag.debug_log_on = false;
}

}  // namespace
