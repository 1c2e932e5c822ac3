// The door log on the whole door: nodes that run at the same moment share
// one log and every entry comes whole; each outcome is named; what the door
// shows the sysop alone lands in the log and never on the caller's line.
// Also kestrel --help and --version, which are no run at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program/node_files.h"
#include "program/remote_call.h"
#include "program/run_door.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;

// A remote call on COM1 whose level row matches (allowance 292 K), the
// caller on a socket.
program::door_run allowance_call(const temp_node& node, const std::string& log,
                                 const std::map<int, std::string>& dat = {{52, "COM1"}}) {
    return program::logged_allowance_call(node, log, dat);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

const std::regex entry_line(
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node=\S+ caller="[^"]*" level=\S+ byte_ratio=\S+ )"
    R"(file_ratio=\S+ message_ratio=\S+ allowance=\S+ allowance_k=\S+ outcome=.*\r)");

TEST(DoorLogRun, NodesRunningAtOnceShareOneLogAndEveryEntryComesWhole) {
    temp_node shared;
    const std::string log = shared.root_file("KESTREL.LOG");
    constexpr int runs_at_once = 8;
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (int i = 0; i < runs_at_once; ++i) {
        nodes.push_back(std::make_unique<temp_node>());
        runs.push_back(
            allowance_call(*nodes.back(), log, {{52, "COM1"}, {91, std::to_string(i + 1)}}));
    }
    const std::vector<program::door_result> results = program::run_all(runs);
    for (const auto& res : results) EXPECT_EQ(res.exit_code, 0) << res.err;
    const std::vector<std::string> lines = lines_of(shared.read_root("KESTREL.LOG"));
    ASSERT_EQ(lines.size(), std::size_t(runs_at_once));
    std::vector<bool> seen(runs_at_once + 1, false);
    for (const std::string& l : lines) {
        EXPECT_TRUE(std::regex_match(l, entry_line)) << l;
        EXPECT_THAT(l, HasSubstr(" caller=\"JOHN DOE\" level=20 byte_ratio=4.00 file_ratio=5.00 "
                                 "message_ratio=10.00 allowance=300000 allowance_k=292 "
                                 "outcome=allowance set\r"));
        const std::size_t at = l.find(" node=");
        const int node = std::atoi(l.c_str() + at + 6);
        ASSERT_GE(node, 1);
        ASSERT_LE(node, runs_at_once);
        EXPECT_FALSE(seen[node]) << l;
        seen[node] = true;
    }
}

TEST(DoorLogRun, EachOutcomeIsNamedAndLocalReportsStayOffTheCallersLine) {
    temp_node not_found, lost, warned;
    // The default node has no row for the caller's level 20.
    not_found.make_node({{52, "COM1"}});
    program::door_run nf = not_found.run({"KESTREL.CFG", not_found.system_dir()});
    nf.caller_fd = 3;
    nf.env["KESTREL_COM1"] = "fd:3";
    nf.env["KESTREL_LOG"] = not_found.root_file("door.log");
    // The caller on standard input and output, gone before the door starts.
    program::door_run cl = allowance_call(lost, lost.root_file("door.log"));
    cl.caller_fd.reset();
    cl.env.erase("KESTREL_COM1");
    // A PCBOARD.DAT of another version: a warning for the sysop alone.
    program::door_run wa = allowance_call(warned, warned.root_file("door.log"),
                                          {{1, "PCBOARD.DAT version 15.0"}, {52, "COM1"}});
    const std::vector<program::door_result> res = program::run_all({nf, cl, wa});

    EXPECT_EQ(res[0].exit_code, 0) << res[0].err;
    EXPECT_THAT(not_found.read_root("door.log"),
                HasSubstr("byte_ratio=- file_ratio=- message_ratio=- allowance=- allowance_k=- "
                          "outcome=level not found\r\n"));
    EXPECT_EQ(res[1].exit_code, 0) << res[1].err;
    EXPECT_THAT(lost.read_root("door.log"), HasSubstr(" outcome=carrier lost\r\n"));
    EXPECT_EQ(res[2].exit_code, 0) << res[2].err;
    const std::string warned_log = warned.read_root("door.log");
    EXPECT_THAT(warned_log, HasSubstr(" outcome=allowance set\r\n"));
    EXPECT_THAT(warned_log,
                HasSubstr(" report: Warning: not tested with this version of PCBoard!\r\n"));
    EXPECT_THAT(res[2].caller, Not(HasSubstr("Warning")));
    EXPECT_THAT(res[2].caller, HasSubstr("ALLOW K=292"));
}

// The entry holds the run's own values: a protected-file request at a pause
// of the allowance file puts its area into $3$ (which the rest of the file
// still shows), and the caller then hangs up, so the call ends inside the
// door and PCBOARD.SYS is handed back blanked.
TEST(DoorLogRun, TheEntryHoldsTheRunsValuesAfterARequestAndAnEndedCall) {
    temp_node node;
    program::door_run r = allowance_call(node, node.root_file("door.log"),
                                         {{52, "COM1"}, {33, node.dos_name("DLPATH.LST")}});
    node.write_node("ALLOW", "ALLOW K=$8S$\r\n@WAIT@\r\nAREA=$3$\r\n@WAIT@\r\nNever reached\r\n");
    std::ofstream(node.root_file("OSPXMORE"), std::ios::binary)
        << "10 VAULT DISP-" << node.dos_name("VAULT.TXT") << "\r\n";
    node.write_node("VAULT.TXT", "The vault is open\r\n");
    node.write_node("DLPATH.LST", ",VAULT.TXT,50,FREE\r\n");
    const std::string pause = "Press (Enter) to continue: ";
    r.conversation = {{pause, "vault\r"},
                      {"Insufficient Download Security for (VAULT.TXT)", ""},
                      {pause, "\r"},
                      {"AREA=", ""},
                      {pause, "", true}};
    const program::door_result res = program::run(r);
    ASSERT_EQ(res.steps_taken_at.size(), r.conversation.size()) << res.caller;
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(res.caller, HasSubstr("AREA=VAULT.TXT"));
    EXPECT_THAT(res.caller, Not(HasSubstr("Never reached")));
    EXPECT_THAT(node.read_root("door.log"),
                HasSubstr(" caller=\"JOHN DOE\" level=20 byte_ratio=4.00 file_ratio=5.00 "
                          "message_ratio=10.00 allowance=300000 allowance_k=292 "
                          "outcome=carrier lost\r\n"));
}

// A host that never reads the door's standard error: reports longer than
// its pipe holds, one at the start of the run (a transcript that cannot be
// opened) and one at its end (an outcome program that cannot be started),
// cost the call a bounded wait; what could not be written is dropped and
// the door log says how much.
TEST(DoorLogRun, StandardErrorThatNobodyReadsDoesNotHoldTheCall) {
    temp_node node;
    program::door_run r = allowance_call(node, node.root_file("door.log"));
    r.stderr_unread = true;
    r.env["KESTREL_TRANSCRIPT"] = "/no-such-directory/" + std::string(20000, 't');
    r.env["KESTREL_OUTCOME"] = "/no-such-directory/" + std::string(20000, 'o');
    r.timeout = std::chrono::seconds(40);
    const program::door_result res = program::run(r);
    ASSERT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_THAT(res.caller, HasSubstr("ALLOW K=292"));
    EXPECT_LE(res.err.size(), 4096u);
    const std::string log = node.read_root("door.log");
    EXPECT_THAT(log, HasSubstr(" outcome=allowance set\r\n"));
    // The log keeps both reports (cut to the length of a report line).
    EXPECT_THAT(log, HasSubstr(" report: KESTREL_TRANSCRIPT=/no-such-directory/ttt"));
    EXPECT_THAT(log, HasSubstr(" report: KESTREL_OUTCOME=/no-such-directory/ooo"));
    const std::smatch m = [&] {
        std::smatch found;
        std::regex_search(log, found,
                          std::regex(" report: standard error: (\\d+) bytes of reports dropped "
                                     "\\(nobody reads it\\)\r\n"));
        return found;
    }();
    ASSERT_FALSE(m.empty()) << log;
    EXPECT_GT(std::stoul(m[1]), 36000u);
}

// Reports for the sysop alone on standard error and in the door log: a DOS
// error report keeps its form and is followed by the host's own path of the
// file; a report longer than the screen is one line on a pipe.
TEST(DoorLogRun, ReportsNameHostPathsAndAreNotWrappedOnAPipe) {
    temp_node node(program::dos_view::d_root);
    program::door_run r = allowance_call(node, node.root_file("door.log"));
    node.remove_node("ALLOW");
    std::filesystem::create_directory(node.node_file("ALLOW"));
    for (const auto& [k, v] : node.env()) r.env[k] = v;
    r.env["RETRY_COUNT"] = "1";
    const std::string transcript = "/no-such-directory/" + std::string(100, 'w');
    r.env["KESTREL_TRANSCRIPT"] = transcript;
    const program::door_result res = program::run(r);
    EXPECT_FALSE(res.timed_out);
    const std::string report = " DOS error [ACCESS DENIED] on file [D:\\NODE\\ALLOW] during [OPEN]";
    const std::string host_file = " host file: " + node.node_file("ALLOW");
    EXPECT_THAT(res.err, HasSubstr(report + "\n" + host_file + "\n"));
    EXPECT_THAT(res.err, HasSubstr("KESTREL_TRANSCRIPT=" + transcript + ": cannot be opened"));
    const std::string log = node.read_root("door.log");
    EXPECT_THAT(log, HasSubstr(" report:" + report + "\r\n"));
    EXPECT_THAT(log, HasSubstr(" report:" + host_file + "\r\n"));
    // Nothing of it reaches the caller.
    EXPECT_THAT(res.caller, Not(HasSubstr("DOS error")));
    EXPECT_THAT(res.caller, Not(HasSubstr("host file")));
}

TEST(DoorLogRun, HelpAndVersionPrintAndEndWithoutTheFatalPath) {
    temp_node node;
    node.make_node();
    for (const char* arg : {"--help", "--version"}) {
        SCOPED_TRACE(arg);
        program::door_run r = node.run({arg});
        r.env["KESTREL_LOG"] = node.root_file("door.log");
        const program::door_result res = program::run(r);
        EXPECT_EQ(res.exit_code, 0);
        EXPECT_THAT(res.out, HasSubstr(std::string(arg) == "--help" ? "Usage: kestrel CONFIG_FILE"
                                                                    : "kestrel 1.5 of 06-25-1991"));
        EXPECT_EQ(res.err, "");
        EXPECT_FALSE(node.root_exists("$door.err"));
        EXPECT_FALSE(node.root_exists("door.log"));
    }
    // Anything else alone is the bad command line it always was.
    program::door_run r = node.run({"--HELP"});
    const program::door_result res = program::run(r);
    EXPECT_EQ(res.exit_code, 99);
    EXPECT_THAT(res.err, HasSubstr("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"));
    EXPECT_TRUE(node.root_exists("$door.err"));
}

}  // namespace
