// The output pipeline: a 1 MB display text through display_text and
// output_raw with ANSI on and the local screen in memory, against copying the
// same bytes; and expand_macros on a line without macros and on a line full
// of them, against copying the line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/serial/com_port.h"
#include "platform/screen/terminal.h"

namespace {

// One megabyte of display text: lines of up to 79 characters with colour
// codes and ANSI sequences in them, as a sysop's bulletin has them.
const std::vector<std::string>& display_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> v;
        std::size_t total = 0;
        for (int i = 0; total < (1u << 20); ++i) {
            std::string line = (i % 3 == 0) ? "@X0E" : "\x1b[1;33m";
            line += "Line " + std::to_string(i) + " of the bulletin: ";
            while (line.size() < 75) line += "text ";
            v.push_back(line);
            total += line.size() + 2;
        }
        return v;
    }();
    return lines;
}

std::size_t sent = 0;
void count_caller_bytes(std::string_view text) {
    sent += text.size();
}

void set_up_door() {
    static bool ready = [] {
        video::screen_open_memory(25);
        video_init();
        return true;
    }();
    (void)ready;
    door.local_mode = false;
    output.ansi_mode = true;
    serial.com_write_hook = count_caller_bytes;
}

void bm_display_copy(benchmark::State& state) {
    std::vector<char> out(1u << 21);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const std::string& line : display_lines()) {
            std::memcpy(out.data() + at, line.data(), line.size());
            at += line.size();
            std::memcpy(out.data() + at, "\r\n", 2);
            at += 2;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void bm_display_text(benchmark::State& state) {
    set_up_door();
    for (auto _ : state) {
        for (const std::string& line : display_lines()) {
            display_text(line);
            newline();
            output.line_count = 0;  // no More prompt in a benchmark
        }
    }
    benchmark::DoNotOptimize(sent);
}

void bm_output_raw(benchmark::State& state) {
    set_up_door();
    for (auto _ : state) {
        for (const std::string& line : display_lines()) {
            output_raw(line);
            output_raw("\r\n");
        }
    }
    benchmark::DoNotOptimize(sent);
}

const std::string plain_line =
    "This line has no macros in it at all, just the words of a bulletin text.";
const std::string macro_line = "$FIRST$ $B$ @BYTELIMIT@ $SYSOP$ @SYSDATE@ $2$ $3$ $4$ @X0E$5W$";

void bm_macro_copy(benchmark::State& state) {
    for (auto _ : state) {
        string255 s(state.range(0) ? macro_line : plain_line);
        benchmark::DoNotOptimize(s.data());
    }
}

void bm_expand_macros(benchmark::State& state) {
    set_up_door();
    for (auto _ : state) {
        string255 s(state.range(0) ? macro_line : plain_line);
        expand_macros(s);
        benchmark::DoNotOptimize(s.data());
    }
}

}  // namespace

BENCHMARK(bm_display_copy)->Name("display_1mb/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(bm_display_text)->Name("display_1mb/display_text")->Unit(benchmark::kMillisecond);
BENCHMARK(bm_output_raw)->Name("display_1mb/output_raw")->Unit(benchmark::kMillisecond);
BENCHMARK(bm_macro_copy)->Name("expand_macros/baseline")->Arg(0)->Arg(1);
BENCHMARK(bm_expand_macros)->Name("expand_macros/expand")->Arg(0)->Arg(1);
