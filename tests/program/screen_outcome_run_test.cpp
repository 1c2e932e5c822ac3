// What a BBS host that reads nothing back gets from the whole door: standard
// error with the sysop's reports and none of the screen, the screen in the
// transcript file asked for, and the run's outcome as a JSON file handed to
// a program of the host's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/node_files.h"
#include "program/remote_call.h"
#include "program/run_door.h"
#include "support/text_view.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;

// A remote call on COM1 whose level row matches (allowance 292 K), the
// caller on a socket.
program::door_run allowance_call(const temp_node& node) {
    return program::logged_allowance_call(node, node.root_file("door.log"));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for a file that a detached program makes, far past any time it
// needs; "" when it never came.
std::string wait_for_file(const std::string& path) {
    for (int i = 0; i < 600 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(path);
}

// The host's program: copies the file it is given next to itself, whole.
std::string copying_program(const temp_node& node) {
    const std::string script = node.root_file("outcome.sh");
    std::ofstream(script) << "#!/bin/sh\ncp \"$1\" \"" << node.root_file("got.part")
                          << "\" && echo \"$1\" > \"" << node.root_file("arg") << "\" && mv \""
                          << node.root_file("got.part") << "\" \"" << node.root_file("got.json")
                          << "\"\n";
    chmod(script.c_str(), 0755);
    return script;
}

TEST(ScreenRun, TheScreenGoesToTheTranscriptAndNotToStandardError) {
    temp_node node, warned;
    program::door_run r = allowance_call(node);
    std::ofstream(node.root_file("screen.txt")) << "an older run\n";
    r.env["KESTREL_TRANSCRIPT"] = node.root_file("screen.txt");
    // The transcript is named as KESTREL_LOG is: a DOS name too.
    program::door_run w = allowance_call(warned);
    warned.make_node({{1, "PCBOARD.DAT version 15.0"}, {52, "COM1"}});
    w.env["KESTREL_TRANSCRIPT"] = "SCREEN.TXT";
    const std::vector<program::door_result> res = program::run_all({r, w});

    EXPECT_EQ(res[0].exit_code, 0) << res[0].err;
    EXPECT_EQ(res[0].err, "");
    const std::string screen = node.read_root("screen.txt");
    EXPECT_EQ(screen.substr(0, 13), "an older run\n");
    EXPECT_THAT(screen, HasSubstr("Kestrel 1.5 of 06-25-1991\n"));
    EXPECT_THAT(screen, HasSubstr("ALLOW K=292\n"));
    // The status rows are the screen's alone.
    EXPECT_THAT(screen, Not(HasSubstr("JOHN DOE")));

    EXPECT_EQ(res[1].exit_code, 0) << res[1].err;
    EXPECT_EQ(res[1].err, "Warning: not tested with this version of PCBoard!\n");
    EXPECT_THAT(warned.read_root("SCREEN.TXT"),
                HasSubstr("Warning: not tested with this version of PCBoard!\n"));
    EXPECT_THAT(warned.read_root("SCREEN.TXT"), HasSubstr("ALLOW K=292\n"));
    EXPECT_THAT(res[1].caller, Not(HasSubstr("Warning")));
}

TEST(ScreenRun, ATranscriptThatCannotBeOpenedIsReportedOnceAndTheCallGoesOn) {
    temp_node node;
    program::door_run r = allowance_call(node);
    // A directory (a DOS name in the current directory: the report fits a
    // screen row, which is how standard error gets it).
    std::filesystem::create_directory(node.root_file("SCREENS"));
    r.env["KESTREL_TRANSCRIPT"] = "SCREENS";
    const program::door_result res = program::run(r);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    const std::string report =
        "KESTREL_TRANSCRIPT=SCREENS: cannot be opened (DOS error 5): no "
        "transcript";
    EXPECT_EQ(res.err, report + "\n");
    EXPECT_THAT(node.read_root("door.log"), HasSubstr(" report: " + report + "\r\n"));
    EXPECT_THAT(node.read_root("door.log"), HasSubstr(" outcome=allowance set\r\n"));
    EXPECT_THAT(res.caller, HasSubstr("ALLOW K=292"));
    EXPECT_THAT(res.caller, Not(HasSubstr("KESTREL_TRANSCRIPT")));
}

TEST(OutcomeRun, TheHostsProgramGetsTheOutcomeOfAnAllowanceAndOfAFatalRun) {
    temp_node allowed, failed, unstartable;
    program::door_run a = allowance_call(allowed);
    a.env["KESTREL_OUTCOME"] = copying_program(allowed);
    a.env["KESTREL_HOST_USER"] = "42";
    program::door_run f = allowance_call(failed);
    f.env["KESTREL_COM1"] = "fd:7";
    f.env["KESTREL_OUTCOME"] = copying_program(failed);
    program::door_run u = allowance_call(unstartable);
    u.env["KESTREL_OUTCOME"] = unstartable.root_file("no-such-program");
    const std::vector<program::door_result> res = program::run_all({a, f, u});

    EXPECT_EQ(res[0].exit_code, 0) << res[0].err;
    const std::string got = wait_for_file(allowed.root_file("got.json"));
    EXPECT_THAT(got,
                testing::MatchesRegex(
                    "\\{\"node\":null,\"caller\":\"JOHN DOE\",\"host_user\":\"42\","
                    "\"level\":20,\"allowance_bytes\":300000,\"allowance_k\":292,"
                    "\"byte_ratio\":4.00,\"file_ratio\":5.00,\"message_ratio\":10.00,"
                    "\"minutes_left\":-?[0-9]+,\"outcome\":\"allowance set\","
                    "\"message\":null,\"exit_code\":0,"
                    "\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\"\\}\n"));
    // The file stays in the node's system directory, under its one name.
    EXPECT_EQ(allowed.read_node("KESTREL.JSN"), got);
    EXPECT_EQ(read_file(allowed.root_file("arg")), allowed.node_file("KESTREL.JSN") + "\n");

    EXPECT_EQ(res[1].exit_code, 99) << res[1].err;
    const std::string fatal = wait_for_file(failed.root_file("got.json"));
    EXPECT_THAT(fatal, HasSubstr("\"host_user\":null,"));
    EXPECT_THAT(fatal, HasSubstr("\"allowance_bytes\":null,\"allowance_k\":null,"
                                 "\"byte_ratio\":null,"));
    EXPECT_THAT(fatal, HasSubstr("\"outcome\":\"fatal\",\"message\":\"Error: KESTREL_COM1=fd:7: "
                                 "descriptor 7 is not open\",\"exit_code\":99,"));

    EXPECT_EQ(res[2].exit_code, 0) << res[2].err;
    const std::string report = "KESTREL_OUTCOME=" + unstartable.root_file("no-such-program") +
                               " cannot be started (DOS error 2)";
    EXPECT_EQ(test::count_of(res[2].err, report), 1) << res[2].err;
    EXPECT_THAT(unstartable.read_root("door.log"), HasSubstr(" report: " + report + "\r\n"));
    EXPECT_TRUE(unstartable.node_exists("KESTREL.JSN"));
}

}  // namespace
