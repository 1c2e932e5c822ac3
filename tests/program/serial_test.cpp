// The caller's line in whole-program runs: a caller on a socket pair
// (KESTREL_COM1=fd:N) receives the same bytes through the interrupt-driven
// driver, with or without the 16550's FIFOs, as through the BIOS, paced to
// a modem's speed (KESTREL_BAUD) or not; a caller
// whose connection is already closed is reported lost and the call ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "program/node_files.h"
#include "program/remote_call.h"
#include "program/run_door.h"
#include "support/text_view.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int caller_fd = 5;

// The node's KESTREL.CFG with another first line (the serial driver's
// choice: "I" or "H" selects the interrupt-driven driver).
void set_driver_line(const temp_node& node, const std::string& driver_line) {
    std::string text = node.read_root("KESTREL.CFG");
    text.replace(0, text.find("\r\n"), driver_line);
    std::FILE* f = std::fopen(node.root_file("KESTREL.CFG").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(Serial, CallerOnASocketGetsTheSameBytesFromEitherDriver) {
    struct row {
        const char* name;
        const char* driver_line;
        bool no16550;
        const char* baud;
    };
    const row rows[] = {
        {"BIOS", "Kestrel ratio configuration", false, nullptr},
        {"interrupt-driven", "Interrupt", false, nullptr},
        {"interrupt-driven, NO16550=ON", "H", true, nullptr},
        {"interrupt-driven, paced", "Interrupt", false, "19200"},
        {"BIOS, paced", "Kestrel ratio configuration", false, "9600"},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        node.make_node({{52, "COM1"}});
        set_driver_line(node, r.driver_line);
        program::door_run run = node.run({"KESTREL.CFG", node.system_dir()});
        run.caller_fd = caller_fd;
        run.env["KESTREL_COM1"] = "fd:" + std::to_string(caller_fd);
        if (r.no16550) run.env["NO16550"] = "ON";
        if (r.baud != nullptr) run.env["KESTREL_BAUD"] = r.baud;
        runs.push_back(run);
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    // The title as the caller's ANSI terminal gets it, after the empty line.
    const program::door_result& first = results[0];
    const std::string title = program::ansi_title;
    EXPECT_EQ(first.caller.substr(0, title.size()), title) << first.err;
    // Everything the sysop saw (with no console: in the transcript, colours
    // applied and line ends as LF) went to the caller, and nothing else; none
    // of it is a report for standard error.
    EXPECT_EQ(test::screen_text(first.caller), first.screen);
    EXPECT_EQ(first.err, "");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_FALSE(results[i].timed_out);
        EXPECT_EQ(results[i].exit_code, first.exit_code) << results[i].err;
        EXPECT_EQ(results[i].caller, first.caller);
        EXPECT_THAT(results[i].screen, Not(HasSubstr("Carrier Lost")));
    }
}

TEST(Serial, ClosedConnectionIsACarrierLossThatEndsTheCall) {
    // The caller's line is standard input, closed before the door starts.
    temp_node node;
    node.make_node({{52, "COM1"}});
    set_driver_line(node, "Interrupt");
    program::door_run run = node.run({"KESTREL.CFG", node.system_dir()});
    run.env["KESTREL_COM1"] = "fd:0";
    const program::door_result res = program::run(run);

    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    // Reported once, on the local screen and in the caller log.
    EXPECT_EQ(test::count_of(res.screen, "Carrier Lost ..."), 1) << res.screen;
    EXPECT_THAT(node.read_node("CALLER"), HasSubstr("      Carrier Lost ..."));
    // The ended call blanks the caller's part of PCBOARD.SYS.
    EXPECT_TRUE(node.written("PCBOARD.SYS"));
    EXPECT_NE(node.read_node("PCBOARD.SYS"), test::pcboard_sys_bytes());
}

}  // namespace
