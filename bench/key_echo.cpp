// A caller's key echo under load: one caller at the More prompt types a key,
// waits for its echo, erases it with BS and waits for that echo, KEYS times
// (1000 keys in all, 20 ms apart), while LOAD other nodes (64) show a display file of
// their own to their callers on the same machine, each node starting again
// as soon as its display ends. The latency of a key is from its send on the
// caller's end of the socket to the last byte of its echo read there: what
// the caller's terminal sees of the door's line, both ways of the socket
// included. Beside it, in the same run: the door's caller with no load, and
// under the same load, key for key in turn with the door's caller, a trivial
// echo program (this program run again, blocked in read on its socket) that
// answers each key with the same bytes. Prints the median, 99th percentile
// and worst of each, and the 99th percentiles' difference. Goal: the door's
// 99th percentile under load within 1 ms.
//
//   key_echo [LOAD [KEYS [MB]]]   (MB: the size of each load node's display
//                                  file, default 2; KESTREL_BIN: the door,
//                                  else build/kestrel; KESTREL_BENCH_GAP_MS:
//                                  the pause before each key, default 20; 0
//                                  types each key the moment the last echo
//                                  arrives, as a paste does)
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ansi_art.h"
#include "bench_child.h"
#include "support/pcboard_fixtures.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;

// The door's echo of a key at the More prompt ends in the key itself; of BS
// in BS, space, BS. The trivial program sends the same.
constexpr const char* key = "x";
constexpr const char* erase = "\b";
const std::string key_echo_end = "x";
const std::string erase_echo_end = "\b \b";

const std::vector<std::string> door_env(const std::string& node) {
    return {"KESTREL_DRIVE_N=" + node, "KESTREL_COM1=fd:3", "KESTREL_CONSOLE=none",
            "KESTREL_CLOCK=2026-12-20 20:23:00", "PATH=/usr/bin:/bin"};
}

// A child started with the caller's end of a socket returned in caller; the
// child has the other end as descriptor 3 and /dev/null as 0, 1 and 2.
pid_t start_child(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& dir, int& caller) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    std::vector<std::string> a = args, e = env;
    const std::vector<char*> argv = bench::exec_vector(a), envp = bench::exec_vector(e);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
        ::dup2(pair[1], 3);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    caller = pair[0];
    return pid;
}

// Reads from fd until what was read ends in end (or the line closes, or
// five seconds pass); false then.
bool read_until(int fd, const std::string& end, std::string* seen = nullptr) {
    std::string got;
    const auto limit = clock_type::now() + std::chrono::seconds(5);
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR) return false;
        if (clock_type::now() > limit) return false;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    if (seen) *seen = got;
    return true;
}

// One caller whose keys are timed.
struct caller {
    pid_t pid = -1;
    int fd = -1;
    std::vector<double> us;  // latency of each key

    // One key (or its erasing); false when the echo never came.
    bool type(bool erasing) {
        // A key every 20 ms at most, faster than anyone types: the door is
        // back in its wait when the next one comes.
        static const long gap_ms = [] {
            const char* g = std::getenv("KESTREL_BENCH_GAP_MS");
            return g != nullptr ? std::strtol(g, nullptr, 10) : 20L;
        }();
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        const auto t0 = clock_type::now();
        if (::send(fd, erasing ? erase : key, 1, MSG_NOSIGNAL) != 1) return false;
        if (!read_until(fd, erasing ? erase_echo_end : key_echo_end)) return false;
        us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
        return true;
    }
    void end() {
        if (fd >= 0) ::close(fd);
        if (pid > 0) {
            int status;
            ::kill(pid, SIGTERM);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        fd = -1;
        pid = -1;
    }
};

// The sample node with NEWS of 60 lines: the caller reaches the More prompt
// after the first page and waits there.
caller door_at_more_prompt(const bench::news_node& node) {
    bench::restore_shipped(node.dir, {"PCBOARD.SYS", "USERS.SYS"});
    caller c;
    c.pid = start_child({bench::door_program(), "N:\\KESTREL.CFG", "N:\\"}, door_env(node.dir),
                        node.dir, c.fd);
    if (c.pid > 0 && !read_until(c.fd, "(NS)non-stop? \x1b[0;37m")) c.end();
    return c;
}

caller trivial_echo() {
    static const std::string self = fs::read_symlink("/proc/self/exe").string();
    caller c;
    c.pid = start_child({self}, {"KESTREL_BENCH_ECHO=1"}, "/", c.fd);
    return c;
}

// The trivial program: each key back as the door echoes it at the prompt.
int run_trivial_echo() {
    char b;
    while (::read(3, &b, 1) == 1) {
        const std::string& out = b == '\b' ? erase_echo_end : key_echo_end;
        if (::write(3, out.data(), out.size()) < 0) return 1;
    }
    return 0;
}

// LOAD nodes showing one display file (hard links of one file) to callers
// without paging, each started again when its run ends; their output is
// read and dropped.
struct load {
    std::vector<std::unique_ptr<bench::node_copy>> nodes;
    std::vector<pid_t> pids;
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    std::atomic<long> runs{0};
    std::thread runner;

    load(int count, std::size_t bytes) {
        const std::string cfg =
            "I\r\nKestrel benchmark\r\n0\r\nN:\\SHOW.BBS\r\n\r\n\r\n20 2 3 5 500000\r\n";
        for (int n = 0; n < count; ++n) {
            auto node = std::make_unique<bench::node_copy>("kbench-echo-load", cfg);
            if (node->dir.empty()) return;
            if (n == 0) {
                std::ofstream out(node->dir + "/SHOW.BBS", std::ios::binary);
                for (unsigned i = 0; out.tellp() < static_cast<std::streamoff>(bytes); ++i)
                    out << bench::art_line(i);
            } else {
                fs::create_hard_link(nodes[0]->dir + "/SHOW.BBS", node->dir + "/SHOW.BBS");
            }
            std::fstream users(node->dir + "/MAIN/USERS",
                               std::ios::binary | std::ios::in | std::ios::out);
            users.seekp(test::user_rec_at::size + test::user_rec_at::page_length);
            users.put('\0');
            nodes.push_back(std::move(node));
        }
        pids.assign(nodes.size(), -1);
        fds.assign(nodes.size(), -1);
        for (std::size_t n = 0; n < nodes.size(); ++n) start(n);
        runner = std::thread([this] { run(); });
    }
    ~load() {
        stop = true;
        if (runner.joinable()) runner.join();
        for (std::size_t n = 0; n < pids.size(); ++n) {
            if (fds[n] >= 0) ::close(fds[n]);
            if (pids[n] > 0) {
                ::kill(pids[n], SIGTERM);
                int status;
                while (::waitpid(pids[n], &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
    }
    void start(std::size_t n) {
        const std::string& dir = nodes[n]->dir;
        bench::restore_shipped(dir, {"PCBOARD.SYS", "USERS.SYS"});
        pids[n] = start_child({bench::door_program(), "N:\\KESTREL.CFG", "N:\\"}, door_env(dir),
                              dir, fds[n]);
    }
    void run() {
        std::vector<char> buf(1 << 16);
        while (!stop) {
            std::vector<pollfd> p;
            for (int fd : fds) p.push_back({fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), 50) <= 0) continue;
            for (std::size_t n = 0; n < p.size(); ++n) {
                if (!(p[n].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (::read(fds[n], buf.data(), buf.size()) > 0) continue;
                // The display ended: the next call on this node.
                ::close(fds[n]);
                int status;
                while (::waitpid(pids[n], &status, 0) < 0 && errno == EINTR) {
                }
                ++runs;
                start(n);
            }
        }
    }
};

struct figures {
    double median, p99, worst;
};

figures of(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return {0, 0, 0};
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back()};
}

void print(const char* what, const caller& c) {
    const figures f = of(c.us);
    std::printf(
        "key_echo: %-34s %5zu keys: median %7.1f us, 99th percentile %7.1f us, worst %8.1f us\n",
        what, c.us.size(), f.median, f.p99, f.worst);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("KESTREL_BENCH_ECHO")) return run_trivial_echo();
    ::signal(SIGPIPE, SIG_IGN);
    const int load_nodes = argc > 1 ? std::atoi(argv[1]) : 64;
    const int keys = argc > 2 ? std::atoi(argv[2]) : 1000;
    const double mb = argc > 3 ? std::atof(argv[3]) : 2;
    if (load_nodes < 0 || load_nodes > 256 || keys < 2 || mb <= 0 || argc > 4) {
        std::fprintf(stderr, "usage: key_echo [LOAD (0-256) [KEYS [MB]]]\n");
        return 2;
    }
    if (::access(bench::door_program().c_str(), X_OK) != 0) {
        std::fprintf(stderr, "key_echo: no door program %s\n", bench::door_program().c_str());
        return 2;
    }
    const bench::news_node node("kbench-echo");
    if (node.dir.empty()) return 2;

    // A few keys first, untimed, so that both programs' code is warm.
    auto warm = [](caller& c) {
        for (int i = 0; i < 20; ++i)
            if (!c.type(i % 2 == 1)) return false;
        c.us.clear();
        return true;
    };
    caller quiet = door_at_more_prompt(node);
    if (quiet.pid < 0 || !warm(quiet)) {
        std::fprintf(stderr, "key_echo: the door never reached its More prompt\n");
        return 1;
    }
    for (int i = 0; i < keys; ++i)
        if (!quiet.type(i % 2 == 1)) break;
    quiet.end();

    const auto load_start = clock_type::now();
    load busy(load_nodes, static_cast<std::size_t>(mb * (1 << 20)));
    if (static_cast<int>(busy.nodes.size()) != load_nodes) {
        std::fprintf(stderr, "key_echo: no copies of the node for the load\n");
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every load node under way
    caller door = door_at_more_prompt(node);
    caller echo = trivial_echo();
    if (door.pid < 0 || echo.pid < 0 || !warm(door) || !warm(echo)) {
        std::fprintf(stderr, "key_echo: the door never reached its More prompt under load\n");
        return 1;
    }
    bool whole = true;
    for (int i = 0; i < keys && whole; ++i) whole = door.type(i % 2 == 1) && echo.type(i % 2 == 1);
    const double load_s = std::chrono::duration<double>(clock_type::now() - load_start).count();
    door.end();
    echo.end();
    const long load_runs = busy.runs;

    print("the door, no load", quiet);
    print("the door, under load", door);
    print("trivial echo program, under load", echo);
    std::printf("key_echo: under load: %d nodes showing %.1f MB each, %ld displays in %.1f s\n",
                load_nodes, mb, load_runs, load_s);
    std::printf("key_echo: door - trivial program, 99th percentile under load: %.1f us\n",
                of(door.us).p99 - of(echo.us).p99);
    return whole && !quiet.us.empty() ? 0 : 1;
}
