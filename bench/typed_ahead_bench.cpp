// typed_ahead: waits that read no keys while the caller types. The fatal
// path's 15-second pause (a letter where the level table wants a ratio) and
// five tries of USERS.SYS, a directory (each failed try reported and followed
// by a 3-second pause), with 200 keys typed a second into the wait: the
// processor time of the whole door run (manual time: seconds), against a
// child that only sleeps 15 seconds. Goal: no more than a few milliseconds,
// as for the same waits with nothing typed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_child.h"

namespace {

using bench::child_use;
using bench::door_program;

constexpr auto pause_length = std::chrono::milliseconds(15000);

const std::string& fatal_node() {
    static const bench::node_copy node(
        "kbench-typed-fatal", "I\r\nKestrel benchmark\r\n0\r\n\r\n\r\n\r\n20 2 x 5 500000\r\n");
    return node.dir;
}

// The sample node with a directory where USERS.SYS belongs.
struct retry_node_copy : bench::news_node {
    retry_node_copy() : news_node("kbench-typed-retry") {
        if (dir.empty()) return;
        std::error_code ec;
        std::filesystem::remove(dir + "/USERS.SYS", ec);
        std::filesystem::create_directory(dir + "/USERS.SYS", ec);
    }
};

const std::string& retry_node() {
    static const retry_node_copy node;
    return node.dir;
}

child_use typed_into(const std::string& node, int expect) {
    bench::caller_options opt;
    opt.typed = std::string(200, 'x');
    opt.typed_after = std::chrono::milliseconds(1000);
    return bench::run_caller(
        {door_program(), "N:\\KESTREL.CFG", "N:\\"},
        {"KESTREL_DRIVE_N=" + node, "KESTREL_COM1=fd:3", "KESTREL_CONSOLE=none",
         "KESTREL_CLOCK=2026-12-20 20:23:00", "PATH=/usr/bin:/bin"},
        node, expect, opt);
}

void report(benchmark::State& state, child_use (*run)()) {
    for (auto _ : state) {
        const child_use u = run();
        if (u.cpu_s < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(u.cpu_s);
        state.counters["cpu_ms"] = u.cpu_s * 1000;
        state.counters["wall_s"] = u.wall_s;
        state.counters["wakeups"] = static_cast<double>(u.wakeups);
    }
}

void typed_ahead_baseline(benchmark::State& state) {
    report(state, [] { return bench::run_sleeper(pause_length); });
}

void typed_ahead_fatal_pause(benchmark::State& state) {
    if (fatal_node().empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return;
    }
    report(state, [] { return typed_into(fatal_node(), 99); });
}

void typed_ahead_users_retries(benchmark::State& state) {
    if (retry_node().empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return;
    }
    report(state, [] { return typed_into(retry_node(), 0); });
}

}  // namespace

// Each run lasts about 15 seconds: two of each.
BENCHMARK(typed_ahead_baseline)
    ->Name("typed_ahead/baseline")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(typed_ahead_fatal_pause)
    ->Name("typed_ahead/fatal_pause")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(typed_ahead_users_retries)
    ->Name("typed_ahead/users_sys_5_retries")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
