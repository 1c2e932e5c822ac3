// The caller's time in whole-program runs on the door's clock set by
// KESTREL_CLOCK: an event that cuts the call short is announced once and
// handed back to PCBoard in PCBOARD.SYS; the keep-time switch leaves the
// time alone; a caller whose time is up is told so and the call ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"
#include "support/text_view.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int caller_fd = 5;
namespace ps = test::pcbsys_at;

// A remote node whose caller logged on at 01:00 with 60 minutes, run at
// the given time of 04-01-91; PCBOARD.DAT's event lines as given.
program::door_run timed_run(const temp_node& node, const std::string& at,
                            const std::map<int, std::string>& dat_lines) {
    std::map<int, std::string> lines = dat_lines;
    lines[52] = "COM1";
    node.make_node(lines);
    std::string sys = test::pcboard_sys_bytes();
    test::put16(sys, ps::logon_minute, 60);
    test::put(sys, ps::logon_time, "01:00");
    test::put16(sys, ps::time_allowed, 60);
    node.write_node("PCBOARD.SYS", sys);
    // The caller's row earns an allowance, whose file NEWS is shown: the
    // display checks the time.
    node.write_node("NEWS", "THE NEWS\r\n");
    node.write_node("RATIO.CFG", "HAYES\r\nKestrel time test\r\n0\r\n" + node.dos_name("NEWS") +
                                     "\r\n\r\n\r\n20 4 0 0 9000000\r\n");
    program::door_run run = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    run.caller_fd = caller_fd;
    run.env["KESTREL_COM1"] = "fd:" + std::to_string(caller_fd);
    run.env["KESTREL_CLOCK"] = "1991-04-01 " + at;
    return run;
}

TEST(Time, AnEventCutsTheCallAndPcboardIsToldOfIt) {
    const std::string notice =
        "Time limit reduced from (40) because an event is scheduled in 35 minutes.";
    struct row {
        std::string label;
        std::string keep_time;  // PCBOARD.DAT line 116
        bool cut;
    } rows[] = {{"the event shortens the call", "N", true},
                {"the keep-time switch is on", "-1", false}};
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        runs.push_back(timed_run(node, "01:20:00",
                                 {{112, "-1"}, {113, "02:00"}, {114, "5"}, {116, r.keep_time}}));
    }
    const std::vector<program::door_result> results = program::run_all(runs);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        const program::door_result& res = results[i];
        EXPECT_EQ(res.exit_code, 0) << res.err;
        const std::string sys = nodes[i]->read_node("PCBOARD.SYS");
        EXPECT_THAT(res.caller, HasSubstr("THE NEWS"));
        if (rows[i].cut) {
            EXPECT_EQ(test::count_of(res.caller, notice), 1) << res.caller;
            EXPECT_EQ(test::le16_signed_at(sys, ps::conf_minutes), -5);
            EXPECT_EQ(test::le16_signed_at(sys, ps::minutes_left), 35);
        } else {
            EXPECT_THAT(res.caller, Not(HasSubstr("Time limit reduced")));
            EXPECT_EQ(test::le16_signed_at(sys, ps::conf_minutes), 0);
        }
    }
}

TEST(Time, ACallerWithNoTimeLeftIsToldAndTheCallEnds) {
    temp_node node;
    // 60 minutes from 01:00: at 02:00 nothing is left.
    const program::door_result res = program::run(timed_run(node, "02:00:30", {}));
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(test::count_of(res.caller, "Time Limit Exceeded!"), 1) << res.caller;
    EXPECT_THAT(node.read_node("CALLER"), HasSubstr("      Time Limit Exceeded!"));
    EXPECT_THAT(res.caller, Not(HasSubstr("THE NEWS")));
}

// The door's clock under KESTREL_CLOCK is the time set, moving on as the
// host's clock does: the host's time zone has no part in it, and its file
// is not read (a zone whose file is a FIFO nobody writes would hold the run
// at its first look at the time). No display file is shown: a directory
// search gives file times in local time, from the zone.
TEST(Time, TheSetClockDoesNotReadTheHostsTimeZone) {
    temp_node node;
    program::door_run run = timed_run(node, "01:20:00", {});
    node.write_node("RATIO.CFG",
                    "HAYES\r\nKestrel time test\r\n0\r\n\r\n\r\n\r\n"
                    "20 4 0 0 9000000\r\n");
    const std::string zone = node.root_file("zone");
    ASSERT_EQ(::mkfifo(zone.c_str(), 0600), 0);
    run.env["TZ"] = ":" + zone;
    run.timeout = std::chrono::seconds(20);
    const program::door_result res = program::run(run);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    // Logged on at 01:00 with 60 minutes; 01:20 by the set clock.
    EXPECT_EQ(test::le16_signed_at(node.read_node("PCBOARD.SYS"), ps::minutes_left), 40);
}

}  // namespace
