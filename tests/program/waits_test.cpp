// Waits that do not take the caller's keys (the pause after a DOS error
// while the door retries, the fatal path's 15-second pause) sleep as an idle
// wait does, whatever the caller has typed meanwhile: keys that nobody reads
// must not wake the wait again and again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"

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
