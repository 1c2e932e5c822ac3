// For the whole-process benchmarks: the source tree and the door program,
// a scratch copy of the sample node with a configuration of the benchmark's
// own, and a child run with the caller's end of a socket as descriptor 3,
// measured by wait4's resource usage.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// The source tree: this file's directory's parent (the build names sources
// by their full paths), else the current directory.
inline fs::path source_dir() {
    const fs::path here = fs::path(__FILE__).parent_path().parent_path();
    if (here.is_absolute() && fs::exists(here / "examples" / "node")) return here;
    return fs::current_path();
}

// The door under test: KESTREL_BIN, else build/kestrel of the source tree.
inline std::string door_program() {
    const char* b = std::getenv("KESTREL_BIN");
    if (b && *b) return b;
    return (source_dir() / "build" / "kestrel").string();
}

// The bytes of the file at path; empty where it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces the file at path with bytes.
inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts the named files of the sample node back into dir as shipped: a run
// whose call ended (no carrier) logs the caller off and blanks PCBOARD.SYS.
inline void restore_shipped(const std::string& dir, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        fs::copy_file(source_dir() / "examples" / "node" / name, fs::path(dir) / name,
                      fs::copy_options::overwrite_existing);
    }
}

// A copy of the sample node under /tmp whose KESTREL.CFG is the given text;
// removed with the object. dir is empty when the copy could not be made.
struct node_copy {
    std::string dir;
    node_copy(std::string_view prefix, std::string_view config) {
        std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir = pattern;
        fs::copy(source_dir() / "examples" / "node", dir, fs::copy_options::recursive);
        std::ofstream cfg(dir + "/KESTREL.CFG", std::ios::binary | std::ios::trunc);
        cfg.write(config.data(), static_cast<std::streamsize>(config.size()));
    }
    ~node_copy() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    node_copy(const node_copy&) = delete;
    node_copy& operator=(const node_copy&) = delete;
};

// The sample node with an allowance file NEWS of 60 lines: the caller,
// whose page is 23 lines, gets the More prompt after the first page.
struct news_node : node_copy {
    explicit news_node(std::string_view prefix)
        : node_copy(prefix,
                    "I\r\nKestrel benchmark\r\n0\r\nN:\\NEWS\r\n\r\n\r\n20 2 3 5 500000\r\n") {
        if (dir.empty()) return;
        std::ofstream news(dir + "/NEWS", std::ios::binary);
        for (int i = 1; i <= 60; ++i) news << "A line of the news, number " << i << "\r\n";
    }
};

// Pointers to the strings for execve, ending in a null pointer; valid while
// strings lives unchanged.
inline std::vector<char*> exec_vector(std::vector<std::string>& strings) {
    std::vector<char*> v;
    for (std::string& s : strings) v.push_back(s.data());
    v.push_back(nullptr);
    return v;
}

struct child_use {
    double cpu_s = -1;  // user + system; -1 when the child failed
    double wall_s = 0;
    long wakeups = 0;            // voluntary context switches: how often it slept
    long peak_kb = 0;            // largest resident set
    std::uint64_t received = 0;  // bytes read from the caller's end (drain_all)
};

// How the caller's end behaves while the child runs.
struct caller_options {
    // The child's descriptor for the other end of the socket: 3 for the door
    // (KESTREL_COM1=fd:3), 1 for a program that writes to standard output.
    int child_fd = 3;
    // Read and count everything until the child closes its end.
    bool drain_all = false;
    // Held open and silent this long, then hung up (0: until the child is
    // gone); what arrives meanwhile is read and dropped.
    std::chrono::milliseconds hang_up_after{0};
    // Typed this long after the start (into a wait that reads nothing).
    std::string typed;
    std::chrono::milliseconds typed_after{0};
};

// Runs one child in dir with the caller's end of a socket on the descriptor
// opt.child_fd and the rest of standard input, output and error on
// /dev/null; expect is its exit code.
inline child_use run_caller(const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const std::string& dir, int expect,
                            const caller_options& opt) {
    child_use use;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return use;
    std::vector<std::string> a = args, e = env;
    const std::vector<char*> argv = exec_vector(a), envp = exec_vector(e);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            if (fd != opt.child_fd) ::dup2(null_fd, fd);
        ::dup2(pair[1], opt.child_fd);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    if (!opt.typed.empty()) {
        std::this_thread::sleep_until(start + opt.typed_after);
        if (::send(pair[0], opt.typed.data(), opt.typed.size(), MSG_NOSIGNAL) < 0) return use;
    }
    if (opt.drain_all) {
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(pair[0], buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            use.received += static_cast<std::uint64_t>(n);
        }
    } else if (opt.hang_up_after.count() > 0) {
        // What the door sends is read and dropped, so that it never waits
        // on a full socket.
        const auto end = start + opt.hang_up_after;
        for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
            pollfd p{pair[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) > 0) {
                char buf[4096];
                if (::read(pair[0], buf, sizeof buf) <= 0) break;
            }
        }
        ::shutdown(pair[0], SHUT_RDWR);
    }
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0) {
    }
    use.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(pair[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expect) {
        std::fprintf(stderr, "bench: %s ended with wait status %d\n", args[0].c_str(), status);
        return use;
    }
    use.wakeups = ru.ru_nvcsw;
    use.peak_kb = ru.ru_maxrss;
    use.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return use;
}

// Runs one child in dir with the caller's end of a socket as descriptor 3,
// held open and silent until the child is gone (or, with hang_up_after, for
// that long: then the caller hangs up), and standard input, output and error
// on /dev/null; expect is its exit code.
inline child_use run_child(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& dir, int expect,
                           std::chrono::milliseconds hang_up_after = std::chrono::milliseconds(0)) {
    caller_options opt;
    opt.hang_up_after = hang_up_after;
    return run_caller(args, env, dir, expect, opt);
}

// This benchmark program run again to sleep for how_long and exit (see
// KESTREL_BENCH_SLEEP_MS): the baseline of the idle benchmarks, which pays
// for a process start and a sleep and nothing else.
inline child_use run_sleeper(std::chrono::milliseconds how_long) {
    static const std::string self = fs::read_symlink("/proc/self/exe").string();
    return run_child({self}, {"KESTREL_BENCH_SLEEP_MS=" + std::to_string(how_long.count())}, "/",
                     0);
}

}  // namespace bench
