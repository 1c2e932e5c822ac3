// A whole door run as PCBoard makes it (remote caller on a socket, a level
// row that matches, no display file), in the processor time of the door's
// process, against a minimal C program that reads and writes the same files
// (door_files_baseline.c): PCBOARD.SYS, PCBOARD.DAT, the configuration, the
// caller's USERS record and USERS.SYS. Both are measured from wait4's
// resource usage of the child and reported as manual time; the counter
// "x_baseline" of door_run/kestrel is the ratio of the two, measured in the
// same run. "x_paused_baseline" is the door against the same program made to
// pause as long as the door's title does, between its reads and its writes
// (the median of 15 pairs, each door run followed by its baseline's):
// on a virtual machine one idle wait costs processor time of its own (the
// code and data after it come back cold), which the door pays and the plain
// baseline does not. The door runs at 20:23 of the sample call's day (KESTREL_CLOCK),
// so that the caller has time left whenever the benchmark runs. The counter
// "peak_kb" is the door's largest resident set.
//
// door_users: the same run with a USERS file of 10 records against one of
// 100,000 (the caller's record is the second in both): a run's cost does not
// grow with the number of users.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_child.h"
#include "support/pcboard_fixtures.h"

namespace fs = std::filesystem;

namespace {

using bench::read_file;

// --- the node ----------------------------------------------------------------

// The sample node with a configuration that names no display file and a
// caller whose level matches the first row; removed at exit.
const std::string& bench_node() {
    static const bench::node_copy node(
        "kbench", "I\r\nKestrel benchmark\r\n0\r\n\r\n\r\n\r\n20 2 3 5 500000\r\n");
    return node.dir;
}

using bench::door_program;
using bench::source_dir;

// The processor time of one child run in the node, or -1.
double child_cpu_seconds(const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    return bench::run_child(args, env, bench_node(), 0).cpu_s;
}

double baseline_run() {
    return child_cpu_seconds({KESTREL_DOOR_FILES_BASELINE, bench_node()}, {});
}

// The door's pause after its title.
constexpr const char* title_pause_ms = "534";

double paused_baseline_run() {
    return child_cpu_seconds({KESTREL_DOOR_FILES_BASELINE, bench_node(), title_pause_ms}, {});
}

bench::child_use door_run_in(const std::string& node) {
    bench::restore_shipped(node, {"PCBOARD.SYS", "USERS.SYS"});
    // The caller's terminal reads what the door sends, as every caller's
    // does: the door's exit then finds its last bytes taken.
    bench::caller_options opt;
    opt.drain_all = true;
    return bench::run_caller(
        {door_program(), "N:\\KESTREL.CFG", "N:\\"},
        {"KESTREL_DRIVE_N=" + node, "KESTREL_COM1=fd:3", "KESTREL_CONSOLE=none",
         "KESTREL_CLOCK=2026-12-20 20:23:00", "PATH=/usr/bin:/bin"},
        node, 0, opt);
}

long door_peak_kb = 0;

double door_run() {
    const bench::child_use u = door_run_in(bench_node());
    door_peak_kb = std::max(door_peak_kb, u.peak_kb);
    return u.cpu_s;
}

// A copy of the node whose MAIN/USERS holds that many records: the two of
// the sample, then copies of the first.
struct users_node {
    bench::node_copy node;
    explicit users_node(int records)
        : node("kbench-users", "I\r\nKestrel benchmark\r\n0\r\n\r\n\r\n\r\n20 2 3 5 500000\r\n") {
        if (node.dir.empty()) return;
        const std::string path = node.dir + "/MAIN/USERS";
        std::string users = read_file(path);
        const std::string first = users.substr(0, test::user_rec_at::size);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (int n = 2; n < records; ++n) out << first;
    }
};

void door_run_baseline(benchmark::State& state) {
    for (auto _ : state) {
        const double t = baseline_run();
        if (t < 0) {
            state.SkipWithError("the baseline child failed");
            return;
        }
        state.SetIterationTime(t);
    }
}

void door_run_kestrel(benchmark::State& state) {
    if (bench_node().empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return;
    }
    double door_total = 0, base_total = 0;
    std::vector<double> paused_ratios;
    for (auto _ : state) {
        const double t = door_run();
        // The baselines beside every door run, so that the ratios compare
        // runs made under the same load.
        const double b = baseline_run();
        const double p = paused_baseline_run();
        if (t < 0 || b < 0 || p <= 0) {
            state.SkipWithError("the door run failed");
            return;
        }
        door_total += t;
        base_total += b;
        paused_ratios.push_back(t / p);
        state.SetIterationTime(t);
    }
    if (base_total > 0) state.counters["x_baseline"] = door_total / base_total;
    // The median of the pairs: one run that a neighbour on the host slowed
    // down moves a sum, not the middle.
    if (!paused_ratios.empty()) {
        std::sort(paused_ratios.begin(), paused_ratios.end());
        const std::size_t n = paused_ratios.size();
        state.counters["x_paused_baseline"] =
            n % 2 ? paused_ratios[n / 2] : (paused_ratios[n / 2 - 1] + paused_ratios[n / 2]) / 2;
    }
    state.counters["peak_kb"] = static_cast<double>(door_peak_kb);
}

void door_users(benchmark::State& state, int records) {
    static std::map<int, std::unique_ptr<users_node>> nodes;
    auto& n = nodes[records];
    if (!n) n = std::make_unique<users_node>(records);
    if (n->node.dir.empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        const bench::child_use u = door_run_in(n->node.dir);
        if (u.cpu_s < 0) {
            state.SkipWithError("the door run failed");
            return;
        }
        peak = std::max(peak, u.peak_kb);
        state.SetIterationTime(u.cpu_s);
    }
    state.counters["peak_kb"] = static_cast<double>(peak);
}

// Each door run (and each paused baseline) waits 534 ms after its title, so
// the iterations are fixed rather than grown until the time adds up.
BENCHMARK(door_run_baseline)->Name("door_run/baseline")->UseManualTime()->Iterations(40);
BENCHMARK(door_run_kestrel)->Name("door_run/kestrel")->UseManualTime()->Iterations(15);
BENCHMARK_CAPTURE(door_users, 10, 10)->Name("door_users/baseline")->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(door_users, 100000, 100000)
    ->Name("door_users/100000_records")
    ->UseManualTime()
    ->Iterations(10);

}  // namespace
