// The caller's line. serial_10mb: 10 MB sent to the caller through the
// interrupt-driven driver (com_write in texts of 255 bytes, then com_flush)
// over a socket, the UART's far end being the door's own descriptor far end,
// against write() of the same 255-byte texts into the same kind of socket.
// Both drain the socket with a reader thread and count the processor time of
// the whole process, reader included.
//
// idle_wait: the processor time per wall-clock second of a door that sits in
// a wait (the fatal path's 15-second pause, reached by a fault in the level
// table after the title) while its caller's connection stays open and sends
// nothing, against a child that only sleeps as long. Whole-process runs,
// measured with wait4 and reported as manual time (processor seconds per
// wall second); an idle door should show no more than the sleeping child.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_child.h"
#include "kit/door/door_state.h"
#include "kit/serial/com_port.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_fd.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t total_bytes = 10u << 20;
constexpr std::size_t piece = 255;

// The caller's bytes: every value, 0xFF and the flow-control codes included.
const std::string& caller_text() {
    static const std::string text = [] {
        std::string s(total_bytes, '\0');
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return s;
    }();
    return text;
}

// The caller's end of a socket pair: a thread reads everything that arrives
// and counts it; wait_for blocks until the count reaches a total.
class draining_caller {
  public:
    draining_caller() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
        reader_ = std::thread([this] { drain(); });
    }
    ~draining_caller() {
        if (fds_[1] >= 0) ::shutdown(fds_[1], SHUT_WR);
        if (reader_.joinable()) reader_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    draining_caller(const draining_caller&) = delete;
    draining_caller& operator=(const draining_caller&) = delete;

    bool ok() const { return reader_.joinable(); }
    // The door's end of the pair.
    int door_end() const { return fds_[1]; }
    // The door's end for a far end that closes it when it ends, which is what
    // lets the reader finish.
    int give_door_end() {
        const int fd = fds_[1];
        fds_[1] = -1;
        return fd;
    }
    // Waits until received() reaches total; false when the reader ended first.
    bool wait_for(std::uint64_t total) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return received_ >= total || ended_; });
        return received_ >= total;
    }
    std::uint64_t received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void drain() {
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(fds_[0], buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                ended_ = true;
                done_.notify_all();
                return;
            }
            received_ += static_cast<std::uint64_t>(n);
            done_.notify_all();
        }
    }

    int fds_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::uint64_t received_ = 0;
    bool ended_ = false;
};

void serial_10mb_baseline(benchmark::State& state) {
    draining_caller caller;
    if (!caller.ok()) {
        state.SkipWithError("no socket pair");
        return;
    }
    const std::string& text = caller_text();
    const int fd = caller.door_end();
    std::uint64_t sent = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const std::size_t n = std::min(piece, text.size() - at);
            std::size_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(fd, text.data() + at + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    state.SkipWithError("write failed");
                    return;
                }
                done += static_cast<std::size_t>(w);
            }
        }
        sent += text.size();
        if (!caller.wait_for(sent)) {
            state.SkipWithError("the caller's end closed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
}

// COM1 as the door has it on a remote call: the 16550 at 3F8h on IRQ 4 with
// the caller's socket behind it, the interrupt-driven driver installed.
void serial_10mb_driver(benchmark::State& state) {
    draining_caller caller;
    if (!caller.ok()) {
        state.SkipWithError("no socket pair");
        return;
    }
    line::fd_far_end::options opt;
    opt.own = true;
    const int fd = caller.give_door_end();
    auto line = std::make_unique<line::fd_far_end>(fd, fd, opt);
    line::fd_far_end* far = line.get();
    hw::uart16550* uart = hw::attach_com(1, 0x3F8, 4, std::move(line), hw::uart_model::ns16550a);
    // The kit's state as the door has it on a remote call; put back at the
    // end for the benchmarks that run after this one.
    const bool was_local = door.local_mode, was_bios = door.bios_serial,
               was_ignoring = serial.ignore_cts;
    reset_com_port();
    serial.com_port = 1;
    door.local_mode = false;
    door.bios_serial = false;
    serial.ignore_cts = false;
    com_open();

    const std::string& text = caller_text();
    std::uint64_t sent = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += piece)
            com_write(std::string_view(text).substr(at, piece));
        com_flush();
        // The ring is empty; what the UART and the far end still hold in
        // their blocks goes out too, as the door's next pumps would send it.
        uart->drain_to_far_end();
        far->drain(10000);
        sent += text.size();
        if (!caller.wait_for(sent)) {
            state.SkipWithError("the caller's end closed");
            break;
        }
    }
    com_close();
    hw::detach_all_coms();
    reset_com_port();
    serial.com_port = 0;
    door.local_mode = was_local;
    door.bios_serial = was_bios;
    serial.ignore_cts = was_ignoring;
    if (caller.received() != sent) state.SkipWithError("bytes were lost on the way");
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
}

// --- the idle door -----------------------------------------------------------

// How long the sleeping child sleeps: as long as the door's fatal pause.
constexpr int idle_sleep_ms = 15000;

// The baseline child: this program again, sleeping before main and exiting.
[[maybe_unused]] const bool sleeping_child = [] {
    const char* ms = std::getenv("KESTREL_BENCH_SLEEP_MS");
    if (ms == nullptr) return false;
    const long n = std::strtol(ms, nullptr, 10);
    timespec t{n / 1000, (n % 1000) * 1000000};
    while (::nanosleep(&t, &t) != 0) {
    }
    std::_Exit(0);
}();

using bench::child_use;
using bench::door_program;
using bench::run_child;

// A copy of the sample node whose level table has a letter where a ratio
// belongs: the door shows its title, then ends on the fatal path and its
// pause. Removed at exit.
const std::string& idle_node() {
    static const bench::node_copy node(
        "kbench-idle", "I\r\nKestrel benchmark\r\n0\r\n\r\n\r\n\r\n20 2 x 5 500000\r\n");
    return node.dir;
}

void report_idle(benchmark::State& state, child_use (*run)()) {
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const child_use u = run();
        if (u.cpu_s < 0 || u.wall_s <= 0) {
            state.SkipWithError("the child failed");
            return;
        }
        cpu += u.cpu_s;
        wall += u.wall_s;
        state.SetIterationTime(u.cpu_s / u.wall_s);
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["wall_s"] = wall / static_cast<double>(state.iterations());
}

void idle_wait_baseline(benchmark::State& state) {
    report_idle(state, [] { return bench::run_sleeper(std::chrono::milliseconds(idle_sleep_ms)); });
}

void idle_wait_kestrel(benchmark::State& state) {
    if (idle_node().empty() || ::access(door_program().c_str(), X_OK) != 0) {
        state.SkipWithError("no door program or node");
        return;
    }
    report_idle(state, [] {
        return run_child({door_program(), "N:\\KESTREL.CFG", "N:\\"},
                         {"KESTREL_DRIVE_N=" + idle_node(), "KESTREL_COM1=fd:3",
                          "KESTREL_CONSOLE=none", "PATH=/usr/bin:/bin"},
                         idle_node(), 99);
    });
}

}  // namespace

BENCHMARK(serial_10mb_baseline)
    ->Name("serial_10mb/baseline")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(serial_10mb_driver)
    ->Name("serial_10mb/com_write")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
// Each run lasts the 15-second pause: two of each.
BENCHMARK(idle_wait_baseline)->Name("idle_wait/baseline")->UseManualTime()->Iterations(2);
BENCHMARK(idle_wait_kestrel)->Name("idle_wait/kestrel")->UseManualTime()->Iterations(2);
