// A display file through the whole door: the display engine, the macros, the
// output pipeline, the interrupt-driven driver, the UART and the far end, to
// a caller on a Unix socket who reads everything, against `cat` of the same
// file into the same kind of socket. Whole-process runs measured by wait4
// (processor time, reported as manual time) beside a cat run each, so that
// the counter "of_cat" (cat's time over the door's, the door's share of
// cat's speed) compares runs made under the same load.
//
// display_10mb: a 10 MB ANSI-art file (colour sequences and block
// characters) and a 10 MB file full of macros and @X colour codes.
// display_size: the ANSI art at 1, 10 and 100 MB in processor time per MB,
// against 1 MB: 1.0 is a cost linear in the size.
//
// The caller's page length is 0 in the node, so that no More prompt stops
// the display.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ansi_art.h"
#include "bench_child.h"
#include "support/pcboard_fixtures.h"

namespace {

using bench::caller_options;
using bench::child_use;
using bench::door_program;

constexpr std::size_t mb = 1u << 20;

// Lines that are mostly macros and @X colour codes, as a sysop's welcome
// screen has them.
std::string macro_line(unsigned n) {
    static constexpr const char* lines[] = {
        "@X0E$FIRST$, you have @BYTELIMIT@ left today (@X0B$B$@X0E).",
        "@X1F $SYSOP$ @X07welcomes @X0A$FIRST$@X07 on @SYSDATE@ at @SYSTIME@.",
        "@X0C$2$ @X0D$3$ @X0E$4$ @X0F$5W$ @X09@TIMELEFT@ min @X07",
        "@X4F  Downloads: @BYTELIMIT@  Ratio: $B$  @X07@X0E@X0E@X0E@X0E"};
    return std::string(lines[n % 4]) + "\r\n";
}

void write_file(const std::string& path, std::size_t size, std::string (*line)(unsigned)) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    std::size_t written = 0;
    for (unsigned n = 0; written < size; ++n) {
        std::string l = line(n);
        if (written + l.size() > size) l.resize(size - written);
        chunk += l;
        written += l.size();
        if (chunk.size() >= (1u << 16)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// The sample node showing N:\SHOW to a caller without paging; the display
// files are written on first use and removed with the node.
struct display_node {
    bench::node_copy node{"kbench-display",
                          "I\r\nKestrel benchmark\r\n0\r\nN:\\SHOW\r\n\r\n\r\n20 2 3 5 500000\r\n"};
    std::map<std::string, std::string> files;

    display_node() {
        if (node.dir.empty()) return;
        // The caller's record is the second of MAIN/USERS.
        std::fstream users(node.dir + "/MAIN/USERS",
                           std::ios::binary | std::ios::in | std::ios::out);
        users.seekp(test::user_rec_at::size + test::user_rec_at::page_length);
        users.put('\0');
    }
    // The file of that kind and size, written once.
    const std::string& file(const std::string& kind, std::size_t size) {
        const std::string key = kind + std::to_string(size);
        auto it = files.find(key);
        if (it != files.end()) return it->second;
        const std::string path = node.dir + "/" + key + ".BBS";
        write_file(path, size, kind == "macros" ? macro_line : bench::art_line);
        return files[key] = path;
    }
};

display_node& the_node() {
    static display_node n;
    return n;
}

child_use cat_run(const std::string& path) {
    caller_options opt;
    opt.child_fd = 1;
    opt.drain_all = true;
    return bench::run_caller({"/bin/cat", path}, {}, the_node().node.dir, 0, opt);
}

child_use door_run(const std::string& path) {
    const std::string& dir = the_node().node.dir;
    // A call that ended logs the caller off: each run starts from the door
    // files as shipped, and shows this file.
    for (const char* name : {"PCBOARD.SYS", "USERS.SYS"})
        std::filesystem::copy_file(bench::source_dir() / "examples" / "node" / name,
                                   std::filesystem::path(dir) / name,
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(dir + "/SHOW");
    std::filesystem::create_symlink(path, dir + "/SHOW");
    caller_options opt;
    opt.drain_all = true;
    return bench::run_caller({door_program(), "N:\\KESTREL.CFG", "N:\\"},
                             {"KESTREL_DRIVE_N=" + dir, "KESTREL_COM1=fd:3", "KESTREL_CONSOLE=none",
                              "KESTREL_CLOCK=2026-12-20 20:23:00", "PATH=/usr/bin:/bin"},
                             dir, 0, opt);
}

bool ready(benchmark::State& state) {
    if (the_node().node.dir.empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return false;
    }
    return true;
}

void display_cat(benchmark::State& state, const char* kind) {
    if (!ready(state)) return;
    const std::string& path = the_node().file(kind, 10 * mb);
    for (auto _ : state) {
        const child_use c = cat_run(path);
        if (c.cpu_s < 0) {
            state.SkipWithError("cat failed");
            return;
        }
        state.SetIterationTime(c.cpu_s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 10 * mb));
}

void display_door(benchmark::State& state, const char* kind) {
    if (!ready(state)) return;
    const std::string& path = the_node().file(kind, 10 * mb);
    double door_total = 0, cat_total = 0;
    long peak = 0;
    std::uint64_t received = 0;
    for (auto _ : state) {
        const child_use d = door_run(path);
        const child_use c = cat_run(path);
        if (d.cpu_s < 0 || c.cpu_s < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        door_total += d.cpu_s;
        cat_total += c.cpu_s;
        peak = std::max(peak, d.peak_kb);
        received = d.received;
        state.SetIterationTime(d.cpu_s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 10 * mb));
    if (door_total > 0) state.counters["of_cat"] = cat_total / door_total;
    state.counters["MB_per_s"] =
        static_cast<double>(state.iterations()) * 10 / std::max(door_total, 1e-9);
    state.counters["peak_kb"] = static_cast<double>(peak);
    state.counters["caller_MB"] = static_cast<double>(received) / mb;
}

void display_size(benchmark::State& state, int size_mb) {
    if (!ready(state)) return;
    const std::string& path = the_node().file("art", std::size_t(size_mb) * mb);
    for (auto _ : state) {
        const child_use d = door_run(path);
        if (d.cpu_s < 0) {
            state.SkipWithError("the door run failed");
            return;
        }
        state.SetIterationTime(d.cpu_s / size_mb);
    }
}

}  // namespace

BENCHMARK_CAPTURE(display_cat, art, "art")
    ->Name("display_10mb/baseline")
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(display_door, art, "art")
    ->Name("display_10mb/ansi_art")
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(display_door, macros, "macros")
    ->Name("display_10mb/macros")
    ->UseManualTime()
    ->Iterations(6);
// Processor seconds per MB; the 1 MB run is the baseline of the other two.
BENCHMARK_CAPTURE(display_size, 1, 1)
    ->Name("display_size/baseline")
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(display_size, 10, 10)->Name("display_size/10mb")->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(display_size, 100, 100)
    ->Name("display_size/100mb")
    ->UseManualTime()
    ->Iterations(1);
