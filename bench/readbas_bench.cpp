// READBAS line reading over a large PCBOARD.DAT-like file, against a plain
// std::getline loop over the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "kit/support/readbas.h"

namespace {

// The static is filled on the first call only, so both benchmarks read the same file. They call
// this before their timed loops, which keeps the writing out of the measurements.
const std::string& sample_file() {
    static const std::string path = [] {
        std::string p = "/tmp/kestrel_bench_pcboard_" + std::to_string(::getpid()) + ".dat";
        std::ofstream out(p, std::ios::binary);
        // 20,000 lines of the kinds PCBOARD.DAT holds: paths, numbers, flags,
        // names and the odd long text.
        for (int i = 0; i < 20000; ++i) {
            switch (i % 5) {
                case 0:
                    out << "C:\\PCB\\MAIN\\NODE" << i << "\r\n";
                    break;
                case 1:
                    out << i * 37 << "\r\n";
                    break;
                case 2:
                    // Here i ends in 2 or 7, so the flags alternate: 2 gives 0, 7 gives -1.
                    out << (i % 2 ? "-1" : "0") << "\r\n";
                    break;
                case 3:
                    out << "Sysop Name Number " << i << "\r\n";
                    break;
                default:
                    out << std::string(120, 'x') << i << "\r\n";
                    break;
            }
        }
        // Returning destroys the stream, which flushes and closes the file before a reader opens
        // it.
        return p;
    }();
    return path;
}

// The reader calls take no file handle, so each pass must close its file before the next one opens
// it again from the start.
void bm_readbas_lines(benchmark::State& state) {
    const std::string& path = sample_file();
    std::size_t bytes = 0;
    for (auto _ : state) {
        openfile(path);
        string255 line;
        while (!readbas_eof()) {
            readbas_line(line, 256);
            bytes += line.size();
        }
        readbas_close();
    }
    benchmark::DoNotOptimize(bytes);
}

void bm_getline(benchmark::State& state) {
    const std::string& path = sample_file();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // getline removes only the line feed; the carriage return left behind would add one
            // byte a line to the count.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The longest line here is 125 characters (120 x's and five digits), so the cap at 255
            // never cuts one.
            bytes += std::min<std::size_t>(line.size(), 255);
        }
    }
    benchmark::DoNotOptimize(bytes);
}

}  // namespace

BENCHMARK(bm_getline)->Name("readbas_lines/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(bm_readbas_lines)->Name("readbas_lines/readbas")->Unit(benchmark::kMillisecond);
