// The device trace of a whole call: with KESTREL_TRACE it shows, by name,
// what the driver programs, the interrupts it takes, the DOS calls and what
// crossed to the caller; without it nothing is written and the caller gets
// the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"

namespace {

using program::temp_node;

constexpr int caller_fd = 5;

// Whether the trace holds the text, or a line that matches the pattern
// (failures name what was looked for, not the whole trace).
::testing::AssertionResult has_text(const std::string& trace, const std::string& text) {
    if (trace.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" in the trace";
}
::testing::AssertionResult has_line(const std::string& trace, const char* pattern) {
    const std::regex re(pattern, std::regex::ECMAScript | std::regex::multiline);
    if (std::regex_search(trace, re)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no line matching " << pattern << " in the trace";
}

// The interrupt-driven driver on COM1, the caller on a socket.
program::door_run call_on_com1(const temp_node& node) {
    node.make_node({{52, "COM1"}});
    std::string cfg = node.read_root("KESTREL.CFG");
    cfg.replace(0, cfg.find("\r\n"), "Interrupt");
    std::FILE* f = std::fopen(node.root_file("KESTREL.CFG").c_str(), "wb");
    std::fwrite(cfg.data(), 1, cfg.size(), f);
    std::fclose(f);
    program::door_run run = node.run({"KESTREL.CFG", node.system_dir()});
    run.caller_fd = caller_fd;
    run.env["KESTREL_COM1"] = "fd:" + std::to_string(caller_fd);
    return run;
}

TEST(DeviceTrace, ShowsTheDriverTheInterruptsTheDosCallsAndTheLine) {
    temp_node traced, quiet;
    program::door_run on = call_on_com1(traced);
    on.env["KESTREL_TRACE"] = "port,irq,int,dos,line";
    on.env["KESTREL_TRACE_FILE"] = traced.root_file("trace.log");
    program::door_run off = call_on_com1(quiet);
    off.env["KESTREL_TRACE_FILE"] = quiet.root_file("trace.log");
    const std::vector<program::door_result> results = program::run_all({on, off});

    ASSERT_FALSE(results[0].timed_out);
    ASSERT_TRUE(traced.root_exists("trace.log")) << results[0].err;
    const std::string trace = traced.read_root("trace.log");
    // The driver's set-up of the UART and the 8259, by register name.
    EXPECT_TRUE(has_text(trace, "port COM1 LCR -> "));
    EXPECT_TRUE(has_text(trace, "port COM1 FCR <- C1"));
    EXPECT_TRUE(has_text(trace, "port COM1 IER <- 03"));
    EXPECT_TRUE(has_line(trace, "port PIC1 IMR <- [0-9A-F][0-9A-F]"));
    EXPECT_TRUE(has_text(trace, "port COM1 THR <- "));
    EXPECT_TRUE(has_text(trace, "port PIC1 OCW <- 20"));
    // COM1's interrupt: the line, its delivery and the handler.
    EXPECT_TRUE(has_text(trace, "irq IRQ 4 line up"));
    EXPECT_TRUE(has_text(trace, "irq IRQ 4 delivered: vector 0C"));
    EXPECT_TRUE(has_text(trace, "int vector 0C: the handler runs"));
    // The door file, opened and read.
    EXPECT_TRUE(has_line(trace, "dos 3Dh open \"[^\"]*PCBOARD\\.SYS\" mode [0-9A-F]+ -> [0-9]+"));
    EXPECT_TRUE(has_line(trace, "dos 3Fh read [0-9]+, [0-9]+ bytes -> [0-9]+"));
    // What the caller got, in blocks: the title's escape sequence in hex.
    EXPECT_TRUE(has_line(trace, "line COM1 far end write [0-9]+:( [0-9A-F]{2})* 1B 5B"));
    // Every line is whole and starts with the process id.
    EXPECT_FALSE(has_line(trace, "^[^0-9]")) << "a line without the process id";

    // Off, nothing is written anywhere, and the call is the same.
    ASSERT_FALSE(results[1].timed_out);
    EXPECT_FALSE(quiet.root_exists("trace.log"));
    EXPECT_FALSE(quiet.root_exists("kestrel-trace.log"));
    EXPECT_EQ(results[1].caller, results[0].caller);
    EXPECT_EQ(results[1].exit_code, results[0].exit_code);
}

}  // namespace
