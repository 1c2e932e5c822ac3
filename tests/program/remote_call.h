// A complete remote call for the tests of the caller's line: the test node
// with COM1, a ratio configuration whose level row matches the caller and an
// allowance file, run at one fixed moment; and the same call with the caller
// on a socket pair, the bytes and files every other far end must match.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "program/node_files.h"
#include "program/run_door.h"

namespace program {

// The caller of users_sys_bytes (level 20, 300,000 bytes up, 900,000 down)
// earns 4 x 300,000 - 900,000 = 300,000 bytes, 292 K, on this row; 13
// downloads for 4 uploads and 12 calls for 2 messages are within its ratios.
inline constexpr char matching_level_row[] = "20 4 5 10 500000\r\n";
inline constexpr std::uint16_t allowance_k = 292;
inline constexpr std::int32_t allowance_bytes = -300000;

// The title as an ANSI caller receives it, after the empty line.
inline constexpr char ansi_title[] = "\r\n\x1B[0;1;33mK\x1B[0;1mestrel 1.5 of 06-25-1991\r\n";

// The run of a remote call on COM1: the node made, RATIO.CFG of the given
// title with the matching row, ALLOW holding allowance_text; the caller's
// line is left to the test.
inline door_run remote_call(const temp_node& node, std::string_view title,
                            std::string_view allowance_text) {
    node.make_node({{52, "COM1"}});
    node.write_node("RATIO.CFG", "I\r\n" + std::string(title) + "\r\n0\r\n" +
                                     node.dos_name("ALLOW") + "\r\n" + node.dos_name("FILES") +
                                     "\r\n" + node.dos_name("MSGS") + "\r\n" + matching_level_row);
    node.write_node("ALLOW", allowance_text);
    node.write_node("FILES", "FILES\r\n");
    node.write_node("MSGS", "MSGS\r\n");
    door_run r = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    r.timeout = std::chrono::seconds(60);
    // One moment for every run, so that the minutes left that each writes
    // back agree even when a minute turns between two runs.
    r.env["KESTREL_CLOCK"] = "1991-04-01 10:05:00";
    return r;
}

// The same call with the caller on a socket pair (fd:3).
inline door_result socket_call(const temp_node& node, std::string_view title,
                               std::string_view allowance_text) {
    door_run r = remote_call(node, title, allowance_text);
    r.caller_fd = 3;
    r.env["KESTREL_COM1"] = "fd:3";
    return run(r);
}

// A remote call on COM1 (or the PCBOARD.DAT lines dat) whose level row
// matches (allowance 292 K), the caller on a socket, each display file one
// line of its own name, and the door log at log.
inline door_run logged_allowance_call(const temp_node& node, const std::string& log,
                                      const std::map<int, std::string>& dat = {{52, "COM1"}}) {
    node.make_node(dat);
    node.write_node("RATIO.CFG", "I\r\nlog test\r\n0\r\n" + node.dos_name("ALLOW") + "\r\n" +
                                     node.dos_name("FILES") + "\r\n" + node.dos_name("MSGS") +
                                     "\r\n" + matching_level_row);
    node.write_node("ALLOW", "ALLOW K=$8S$\r\n");
    node.write_node("FILES", "FILES\r\n");
    node.write_node("MSGS", "MSGS\r\n");
    door_run r = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    r.caller_fd = 3;
    r.env["KESTREL_COM1"] = "fd:3";
    r.env["KESTREL_LOG"] = log;
    return r;
}

}  // namespace program
