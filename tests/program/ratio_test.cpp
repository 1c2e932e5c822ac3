// The door's own job, run as PCBoard runs it: a caller's counters in
// USERS.SYS, a ratio configuration with its level table, and the three
// display files; then what the door handed back (ps_daily_k in PCBOARD.SYS,
// us_bytes_today in USERS.SYS), which display files and lines it showed
// (the local screen reaches standard error), and the runs that end on the
// run-time error report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"
#include "support/text_view.h"

namespace {

using program::temp_node;
using test::screen_text;
using ::testing::HasSubstr;
using ::testing::Not;

namespace ps = test::pcbsys_at;
namespace us = test::users_sys_at;
using test::le16_at;
// A LOCAL run's PCBOARD.SYS holds two spaces as its daily limit.
constexpr std::uint16_t local_daily_k = 0x2020;

// The caller's counters as USERS.SYS holds them: the library's worked case,
// with bytes already downloaded today.
struct counters : test::users_sys_counters {
    counters() { bytes_today = 7777; }
};

std::string users_sys_with(const counters& c) {
    return test::users_sys_bytes(program::users_sys_bytes(), c);
}

// The ratio configuration in NODE\RATIO.CFG: driver line, title, the number
// of line 3, the three display files in NODE, then the level table.
std::string config_text(const temp_node& node, std::string_view rows,
                        std::string_view line_3 = "0") {
    return "BIOS\r\nKestrel test configuration\r\n" + std::string(line_3) + "\r\n" +
           node.dos_name("ALLOW") + "\r\n" + node.dos_name("FILES") + "\r\n" +
           node.dos_name("MSGS") + "\r\n" + std::string(rows);
}

// The display files show which one ran and the macros the ratio checks set.
void write_display_files(const temp_node& node) {
    node.write_node("ALLOW", "ALLOW K=$8S$ M=$2$ F=$3$ B=$4$\r\n");
    node.write_node("FILES", "FILES F=$3$\r\n");
    node.write_node("MSGS", "MSGS M=$2$\r\n");
}

// A node of make_node with the caller's counters, RATIO.CFG and the display
// files.
void make_ratio_node(const temp_node& node, std::string_view rows, const counters& who,
                     std::string_view line_3 = "0") {
    node.make_node();
    node.write_node("USERS.SYS", users_sys_with(who));
    node.write_node("RATIO.CFG", config_text(node, rows, line_3));
    write_display_files(node);
}

constexpr std::string_view title = "Kestrel 1.5 of 06-25-1991";
constexpr std::string_view not_found = "Security Level Not Found!  Ratio NOT ENFORCED!";
constexpr std::string_view no_uploads = "Can't calculate ratio!  Please upload a file first.";
constexpr std::string_view no_messages = "Can't calculate ratio!  Please write a message first.";
// The beginnings of everything a ratio run can show; what a case does not
// list must not appear.
constexpr std::string_view markers[] = {
    "ALLOW K=", "FILES F=", "MSGS M=", not_found, no_uploads, no_messages};

struct ratio_case {
    const char* name;
    const char* rows;  // the level table
    counters who;
    // us_bytes_today after the run; none: USERS.SYS is not rewritten.
    std::optional<std::int32_t> bytes_today;
    // ps_daily_k after the run (its 16 bits); none: left as it was.
    std::optional<std::uint16_t> daily_k;
    // What the screen shows after the title, in this order.
    std::vector<std::string> shown;
};

counters with(void (*change)(counters&)) {
    counters c;
    change(c);
    return c;
}

constexpr const char* base_row = "10 2 3 5 500000\r\n";

const ratio_case ratio_cases[] = {
    // 2 x 100,000 - 150,000 = 50,000 bytes; 5 calls per message and 3
    // downloads per upload are not over the row's ratios.
    {"allowance 50,000 bytes is 48 K",
     base_row,
     counters{},
     -50000,
     48,
     {"ALLOW K=48 M=5.00 F=3.00 B=2.00"}},
    {"13 downloads for 4 uploads is over the file ratio",
     base_row,
     with([](counters& c) { c.downloads = 13; }),
     0,
     std::nullopt,
     {"FILES F=3.00"}},
    {"both ratios exceeded: the message ratio's file first",
     base_row,
     with([](counters& c) {
         c.downloads = 13;
         c.messages = 5;
     }),
     0,
     std::nullopt,
     {"MSGS M=5.00", "FILES F=3.00"}},
    {"no uploads",
     base_row,
     with([](counters& c) { c.uploads = 0; }),
     0,
     std::nullopt,
     {std::string(no_uploads)}},
    {"no messages, and over the file ratio",
     base_row,
     with([](counters& c) {
         c.messages = 0;
         c.downloads = 13;
     }),
     0,
     std::nullopt,
     {std::string(no_messages), "FILES F=3.00"}},
    {"ratios of 0 are not enforced",
     "10 2 0 0 500000\r\n",
     with([](counters& c) {
         c.uploads = 0;
         c.messages = 0;
     }),
     -50000,
     48,
     {"ALLOW K=48 M=0.00 F=0.00 B=2.00"}},
    {"byte ratio 2.9 works as 2",
     "10 2.9 3 5 500000\r\n",
     counters{},
     -50000,
     48,
     {"ALLOW K=48 M=5.00 F=3.00 B=2.90"}},
    // 0 x 100,000 - 150,000: the byte ratio still counts as enforced.
    {"byte ratio 0.5 works as 0",
     "10 0.5 3 5 500000\r\n",
     counters{},
     150000,
     static_cast<std::uint16_t>(-146),
     {"ALLOW K=-146 M=5.00 F=3.00 B=0.50"}},
    {"byte ratio 0, nothing downloaded today: the cap",
     "10 0 3 5 500000\r\n",
     with([](counters& c) { c.bytes_today = 0; }),
     -500000,
     488,
     {"ALLOW K=488 M=5.00 F=3.00 B=0.00"}},
    // The cap does not apply to a credit.
    {"byte ratio 0 with a credit of 20,000 bytes",
     "10 0 3 5 10000\r\n",
     with([](counters& c) { c.bytes_today = static_cast<std::uint32_t>(-20000); }),
     -20000,
     19,
     {"ALLOW K=19 M=5.00 F=3.00 B=0.00"}},
    {"cap 0", "10 2 3 5 0\r\n", counters{}, 0, 0, {"ALLOW K=0 M=5.00 F=3.00 B=2.00"}},
    {"-1,500 bytes is -1 K",
     base_row,
     with([](counters& c) { c.bytes_down = 201500; }),
     1500,
     0xFFFF,
     {"ALLOW K=-1 M=5.00 F=3.00 B=2.00"}},
    {"1,023 bytes is 0 K",
     base_row,
     with([](counters& c) { c.bytes_down = 198977; }),
     -1023,
     0,
     {"ALLOW K=0 M=5.00 F=3.00 B=2.00"}},
    {"40,000 K keeps its low 16 bits",
     "10 2 3 5 50000000\r\n",
     with([](counters& c) {
         c.bytes_up = 20480000;
         c.bytes_down = 0;
     }),
     -40960000,
     40000,
     {"ALLOW K=40,000 M=5.00 F=3.00 B=2.00"}},
    // 100 x 30,000,000 wraps to -1,294,967,296.
    {"an overflowed product gives the cap",
     "10 100 3 5 500000\r\n",
     with([](counters& c) { c.bytes_up = 30000000; }),
     -500000,
     488,
     {"ALLOW K=488 M=5.00 F=3.00 B=100.00"}},
    {"the first of two rows for the level wins",
     "30 9 9 9 9\r\n10 2 3 5 500000\r\n10 0 0 0 1000\r\n",
     counters{},
     -50000,
     48,
     {"ALLOW K=48 M=5.00 F=3.00 B=2.00"}},
    {"a row split over two lines, the rest of its last line skipped",
     "10\r\n  2 3\r\n5 500000 and the rest is a comment\r\n",
     counters{},
     -50000,
     48,
     {"ALLOW K=48 M=5.00 F=3.00 B=2.00"}},
    {"an empty table", "", counters{}, std::nullopt, std::nullopt, {std::string(not_found)}},
    {"level 11 does not match a row for 10",
     base_row,
     with([](counters& c) { c.security = 11; }),
     std::nullopt,
     std::nullopt,
     {std::string(not_found)}},
    {"level 0 without a blank line after the table",
     base_row,
     with([](counters& c) { c.security = 0; }),
     std::nullopt,
     std::nullopt,
     {std::string(not_found)}},
    // The blank line is a row of five zeros: byte ratio 0 and 7,777 bytes
    // downloaded today give -7,777 bytes, and the counter stays.
    {"a blank line after the table is a row for level 0",
     "10 2 3 5 500000\r\n\r\n",
     with([](counters& c) { c.security = 0; }),
     7777,
     static_cast<std::uint16_t>(-7),
     {"ALLOW K=-7 M=0.00 F=0.00 B=0.00"}},
};

// LOCAL runs, so that no serial line is needed: the ratio checks are the
// same, and PCBOARD.SYS is written only by them (from the LOCAL record,
// whose ps_daily_k starts as two spaces).
TEST(RatioRun, LevelTableAndChecksHandBackTheAllowance) {
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    std::vector<std::string> users_sys_before;
    for (const ratio_case& c : ratio_cases) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        make_ratio_node(node, c.rows, c.who);
        users_sys_before.push_back(node.read_node("USERS.SYS"));
        runs.push_back(node.run({node.dos_name("RATIO.CFG"), node.system_dir(), "LOCAL"}));
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    for (std::size_t i = 0; i < std::size(ratio_cases); ++i) {
        const ratio_case& c = ratio_cases[i];
        SCOPED_TRACE(c.name);
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");

        // USERS.SYS: only the update mark and us_bytes_today may change.
        const std::string users_sys = node.read_node("USERS.SYS");
        std::string want = users_sys_before[i];
        if (c.bytes_today) {
            EXPECT_TRUE(node.written("USERS.SYS"));
            want[us::updated] = '\x01';
            test::put32(want, us::bytes_today, static_cast<std::uint32_t>(*c.bytes_today));
            EXPECT_EQ(test::le32_signed_at(users_sys, us::bytes_today), *c.bytes_today);
        } else {
            EXPECT_FALSE(node.written("USERS.SYS"));
        }
        EXPECT_THAT(test::differing_offsets(want, users_sys), ::testing::IsEmpty());

        // PCBOARD.SYS: written when a row matched, with the allowance in K
        // when one was computed.
        const std::string pcboard_sys = node.read_node("PCBOARD.SYS");
        if (c.bytes_today) {
            EXPECT_TRUE(node.written("PCBOARD.SYS"));
            EXPECT_EQ(pcboard_sys.size(), 144u);
            EXPECT_EQ(le16_at(pcboard_sys, ps::daily_k), c.daily_k.value_or(local_daily_k));
        } else {
            EXPECT_FALSE(node.written("PCBOARD.SYS"));
            EXPECT_EQ(pcboard_sys, test::pcboard_sys_bytes());
        }

        // The screen: the title, then what the case shows, in order.
        const std::string screen = screen_text(res.screen);
        std::size_t at = screen.find(title);
        EXPECT_NE(at, std::string::npos) << screen;
        for (const std::string& line : c.shown) {
            const std::size_t next = screen.find(line, at == std::string::npos ? 0 : at);
            EXPECT_NE(next, std::string::npos) << "\"" << line << "\" not shown in order:\n"
                                               << screen;
            if (next != std::string::npos) at = next + line.size();
        }
        for (std::string_view marker : markers) {
            bool listed = false;
            for (const std::string& line : c.shown) listed |= line.find(marker) == 0;
            if (!listed) {
                EXPECT_THAT(screen, Not(HasSubstr(std::string(marker))));
            }
        }
        // Nothing of this reaches the caller log.
        EXPECT_FALSE(node.node_exists("CALLER"));
    }
}

// A LOCAL run writes PCBOARD.SYS too when a row matched: the record that the
// LOCAL start prepared, with the new allowance in it.
TEST(RatioRun, LocalRunWritesTheLocalRecordWithTheAllowance) {
    temp_node node;
    make_ratio_node(node, base_row, counters{});
    node.remove_node("PCBOARD.SYS");
    const program::door_result res =
        program::run(node.run({node.dos_name("RATIO.CFG"), node.system_dir(), "LOCAL"}));
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(screen_text(res.screen), HasSubstr("ALLOW K=48 M=5.00 F=3.00 B=2.00"));
    EXPECT_EQ(test::le32_signed_at(node.read_node("USERS.SYS"), us::bytes_today), -50000);

    const std::string sys = node.read_node("PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 144u);
    EXPECT_EQ(sys.substr(0, 2), "-1");      // local display
    EXPECT_EQ(sys.substr(6, 2), "-1");      // caller alarm
    EXPECT_EQ(sys.substr(11, 1), "N");      // no graphics on LOCAL logins
    EXPECT_EQ(sys.substr(13, 5), "19200");  // port speed
    EXPECT_EQ(sys.substr(18, 5), "Local");
    EXPECT_EQ(le16_at(sys, ps::user_record), 1);
    EXPECT_EQ(le16_at(sys, ps::daily_k), 48);
    EXPECT_EQ(le16_at(sys, ps::time_allowed), 120);
    EXPECT_EQ(sys.substr(ps::full_name, 25), std::string(25, ' '));
}

// The caller on COM1, a socket: the empty line, the title, an empty line,
// then the display file, in the bytes the caller received.
TEST(RatioRun, RemoteCallerSeesTitleThenAllowanceFile) {
    temp_node node;
    node.make_node({{52, "COM1"}});
    node.write_node("USERS.SYS", users_sys_with(counters{}));
    std::string cfg = config_text(node, base_row);
    cfg.replace(0, 4, "I");  // the interrupt-driven UART driver
    node.write_node("RATIO.CFG", cfg);
    write_display_files(node);
    program::door_run r = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    r.caller_fd = 3;
    r.env["KESTREL_COM1"] = "fd:3";
    const program::door_result res = program::run(r);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(
        screen_text(res.caller, true),
        HasSubstr("\r\n" + std::string(title) + "\r\n\r\nALLOW K=48 M=5.00 F=3.00 B=2.00\r\n"));
    EXPECT_EQ(test::le32_signed_at(node.read_node("USERS.SYS"), us::bytes_today), -50000);
    EXPECT_EQ(le16_at(node.read_node("PCBOARD.SYS"), ps::daily_k), 48);
}

// Runs that end in the run-time error report: exit code 99, the report in
// "$door.err" under the door's own name, and neither door file written.
TEST(RatioRun, ConfigurationFaultsEndInTheRuntimeErrorReport) {
    struct row {
        const char* name;
        const char* config;  // CONFIG_FILE; nullptr: NODE\RATIO.CFG
        bool local;
        const char* rows;
        const char* line_3;
        const char* code;  // the run-time error code
    };
    const row rows[] = {
        {"NONE as the configuration file", "NONE", false, base_row, "0", "2"},
        {"no configuration file, LOCAL run", "NOSUCH.CFG", true, base_row, "0", "2"},
        {"a letter where a row's number belongs", nullptr, false, "10 2 x 5 500000\r\n", "0",
         "106"},
        {"line 3 is not a number", nullptr, false, base_row, "none", "106"},
        {"a byte ratio beyond 32 bits", nullptr, false, "10 3e9 3 5 500000\r\n", "0", "207"},
        {"a cap beyond 32 bits", nullptr, false, "10 2 3 5 1e10\r\n", "0", "207"},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        make_ratio_node(node, r.rows, counters{}, r.line_3);
        std::vector<std::string> args{r.config ? r.config : node.dos_name("RATIO.CFG"),
                                      node.system_dir()};
        if (r.local) args.push_back("LOCAL");
        runs.push_back(node.run(args));
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.name);
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 99) << res.err;
        const std::string log = node.read_root("$door.err");
        EXPECT_THAT(log, HasSubstr(" in KESTREL 3.40 of 04-01-91\r\n"));
        const std::regex report(" Runtime error: " + std::string(r.code) +
                                " PC=[0-9A-F]{4}:[0-9A-F]{4}\r\n$");
        EXPECT_TRUE(std::regex_search(log, report)) << log;
        EXPECT_FALSE(node.written("USERS.SYS"));
        EXPECT_FALSE(node.written("PCBOARD.SYS"));
        EXPECT_THAT(screen_text(res.screen), Not(HasSubstr("ALLOW K=")));
    }
}

}  // namespace
