// prompt_wait: a door that waits at the More prompt for its caller, who
// stays silent for 30 seconds and then hangs up. What the wait itself costs
// is the difference between that run and one whose caller hangs up as soon
// as the prompt is there, per second of waiting: processor time (reported as
// manual time) and wake-ups (voluntary context switches), against a child
// that only sleeps as long. Goal: under 1 ms of processor time a second, and
// about one wake-up a second, which the once-a-second work of the wait needs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_child.h"

namespace fs = std::filesystem;

namespace {

using bench::child_use;
using bench::door_program;
using bench::run_child;

constexpr auto wait_length = std::chrono::seconds(30);
// The door is at its prompt well within this (start, title pause, a page).
constexpr auto reach_prompt = std::chrono::seconds(2);

const std::string& prompt_node() {
    static const bench::news_node node("kbench-prompt");
    return node.dir;
}

child_use door_at_prompt(std::chrono::milliseconds hang_up_after) {
    // A call that ended in the door logs the caller off: each run starts
    // from the door files as shipped.
    bench::restore_shipped(prompt_node(), {"PCBOARD.SYS", "USERS.SYS", "MAIN/USERS"});
    // The moment of the sample call, so that the caller has time left.
    return run_child(
        {door_program(), "N:\\KESTREL.CFG", "N:\\"},
        {"KESTREL_DRIVE_N=" + prompt_node(), "KESTREL_COM1=fd:3", "KESTREL_CONSOLE=none",
         "KESTREL_CLOCK=2026-12-20 20:23:00", "PATH=/usr/bin:/bin"},
        prompt_node(), 0, hang_up_after);
}

const double wait_s = std::chrono::duration<double>(wait_length).count();

void prompt_wait_baseline(benchmark::State& state) {
    for (auto _ : state) {
        const child_use u = bench::run_sleeper(wait_length);
        if (u.cpu_s < 0) {
            state.SkipWithError("the sleeping child failed");
            return;
        }
        state.SetIterationTime(u.cpu_s / wait_s);
        state.counters["cpu_ms_per_s"] = u.cpu_s * 1000 / wait_s;
        state.counters["wakeups_per_s"] = static_cast<double>(u.wakeups) / wait_s;
    }
}

void prompt_wait_kestrel(benchmark::State& state) {
    if (prompt_node().empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return;
    }
    for (auto _ : state) {
        const child_use brief = door_at_prompt(reach_prompt);
        const child_use waited = door_at_prompt(reach_prompt + wait_length);
        if (brief.cpu_s < 0 || waited.cpu_s < 0) {
            state.SkipWithError("the door run failed");
            return;
        }
        const double cpu = std::max(0.0, waited.cpu_s - brief.cpu_s);
        state.SetIterationTime(cpu / wait_s);
        state.counters["cpu_ms_per_s"] = cpu * 1000 / wait_s;
        state.counters["wakeups_per_s"] =
            static_cast<double>(waited.wakeups - brief.wakeups) / wait_s;
    }
}

}  // namespace

// Each door iteration lasts about a minute (the two runs, each with the
// hang-up's own pauses): one of each.
BENCHMARK(prompt_wait_baseline)->Name("prompt_wait/baseline")->UseManualTime()->Iterations(1);
BENCHMARK(prompt_wait_kestrel)->Name("prompt_wait/kestrel")->UseManualTime()->Iterations(1);
