// Waits that do not take the caller's keys (the pause after a DOS error
// while the door retries, the fatal path's 15-second pause) sleep as an idle
// wait does, whatever the caller has typed meanwhile: keys that nobody reads
// must not wake the wait again and again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"
#include "support/text_view.h"

namespace {

using program::temp_node;

constexpr int caller_fd = 5;

TEST(Waits, APauseThatTakesNoKeysSleepsThroughKeysTypedMeanwhile) {
    struct row {
        std::string label;
        bool users_sys_a_directory;  // else: the level table has a letter for a ratio
        program::caller_step typed;  // when the caller types ahead
        double wall_s;               // about how long the pauses last
    } rows[] = {
        // Nothing reaches the caller before the first pause: the keys come
        // well inside it.
        {"three tries of USERS.SYS, a directory",
         true,
         {"", std::string(200, 'x'), false, false, std::chrono::milliseconds(1500)},
         9},
        {"the fatal error's pause",
         false,
         {"Fatal Error!", std::string(200, 'x'), false, false, std::chrono::milliseconds(500)},
         15},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        node.make_node({{52, "COM1"}});
        if (r.users_sys_a_directory) {
            node.remove_node("USERS.SYS");
            std::filesystem::create_directory(node.node_file("USERS.SYS"));
        } else {
            node.write_node("BAD.CFG",
                            "HAYES\r\nKestrel wait test\r\n0\r\n\r\n\r\n\r\n20 2 x 5 500000\r\n");
        }
        program::door_run run =
            node.run({r.users_sys_a_directory ? "KESTREL.CFG" : node.dos_name("BAD.CFG"),
                      node.system_dir()});
        run.caller_fd = caller_fd;
        run.env["KESTREL_COM1"] = "fd:" + std::to_string(caller_fd);
        run.env["RETRY_COUNT"] = "3";
        run.conversation = {r.typed};
        runs.push_back(run);
    }
    const std::vector<program::door_result> results = program::run_all(runs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const row& r = rows[i];
        const program::door_result& res = results[i];
        ASSERT_FALSE(res.timed_out) << r.label;
        ASSERT_EQ(res.steps_taken_at.size(), 1u) << r.label << "\n" << res.err;
        // An idle wait costs a few milliseconds; a wait woken by every poll
        // of the unread line costs nearly all of its wall time.
        EXPECT_LT(res.cpu_s, r.wall_s / 5) << r.label;
    }
}

}  // namespace

// A caller who never reads what the door sends: the door's output waits
// for a line that takes nothing. Once nothing has left for the keyboard
// time-out (PCBOARD.DAT line 89, here a minute), the caller is gone as after
// that time-out, and the call ends with the door's files written back. The
// door's clock runs twenty times as fast (libfaketime), so that the minute
// passes in seconds.
TEST(Waits, ACallerWhoNeverReadsIsTimedOutAsAtTheKeyboard) {
    // The preload must be of the door's own word size (ELF class, byte 4).
    std::ifstream door(program::door_binary(), std::ios::binary);
    char elf[5] = {};
    door.read(elf, sizeof elf);
    const std::string faketime = elf[4] == 1
                                     ? "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1"
                                     : "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (!std::filesystem::exists(faketime))
        GTEST_SKIP() << "no libfaketime for this door: " << faketime;
    temp_node node;
    node.make_node({{52, "COM1"}, {89, "1"}});
    std::string news;
    for (int i = 1; i <= 30000; ++i)
        news += "A line of the news, number " + std::to_string(i) + " ..............\r\n";
    node.write_node("NEWS", news);
    // Logged on at 01:00 with 60 minutes, the door run at 01:05.
    std::string sys = test::pcboard_sys_bytes();
    test::put16(sys, test::pcbsys_at::logon_minute, 60);
    test::put(sys, test::pcbsys_at::logon_time, "01:00");
    test::put16(sys, test::pcbsys_at::time_allowed, 60);
    node.write_node("PCBOARD.SYS", sys);
    node.write_node("RATIO.CFG", "HAYES\r\nKestrel wait test\r\n0\r\n" + node.dos_name("NEWS") +
                                     "\r\n\r\n\r\n20 4 0 0 9000000\r\n");
    program::door_run run = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    run.caller_fd = caller_fd;
    run.env["KESTREL_COM1"] = "fd:" + std::to_string(caller_fd);
    run.env["KESTREL_CLOCK"] = "1991-04-01 01:05";
    run.env["LD_PRELOAD"] = faketime;
    // A sanitized door wants its run-time first; the preload comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    run.env["ASAN_OPTIONS"] =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    run.env["FAKETIME"] = "+0 x20";
    // Non-stop at the first More prompt (typed once the door has started,
    // since it drops keys typed before), then nothing more is read.
    run.conversation = {{"", "NS\r", false, false, std::chrono::milliseconds(500)}};
    run.caller_reads = false;
    // Twenty minutes on the door's clock; the time-out needs one and a bit.
    run.timeout = std::chrono::seconds(60);
    const program::door_result res = program::run(run);
    ASSERT_FALSE(res.timed_out) << "the door was still waiting on its output";
    EXPECT_EQ(res.exit_code, 0) << res.err.substr(res.err.size() > 2000 ? res.err.size() - 2000
                                                                        : 0);
    EXPECT_NE(node.read_node("CALLER").find("Keyboard Time Expired!"), std::string::npos);
}
