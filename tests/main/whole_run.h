// A whole remote run of the door in a child process of the test: the same
// start-up and main sequence as the program's entry, a node made from the
// whole-program tests' fixtures, the caller on an in-process far end of COM1
// that can hang up after a given number of bytes, and the test clock, so
// that the DOS layer's and the fatal path's pauses pass at once. The child
// leaves what the caller received and what the local screen showed in files
// beside the node; the test looks at those and at the node's files.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/console/local_video.h"
#include "kit/door/close_door.h"
#include "kit/door/door_state.h"
#include "kit/door/kit_init.h"
#include "kit/door/open_door.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/clocks.h"
#include "kit/support/dos_layer.h"
#include "main/kestrel_reset.h"
#include "main/ratio_config.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_pair.h"
#include "program/node_files.h"

namespace wholerun {

// Under the sanitizers each child costs many times as much: the sweeps take
// a sample there (the full sweeps run in the plain build).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int sweep_stride = 8;  // "every 8th" in the reports
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int sweep_stride = 8;  // "every 8th" in the reports
#else
inline constexpr int sweep_stride = 1;
#endif
#else
inline constexpr int sweep_stride = 1;
#endif

// The caller's end of COM1: answers each "More:" the door sends with Enter,
// keeps every byte the door sent in a file, and hangs up (drops carrier)
// once the door has sent hang_up_after bytes.
class caller_end : public line::pair_far_end {
  public:
    caller_end(int transcript_fd, std::size_t hang_up_after)
        : fd_(transcript_fd), left_(hang_up_after) {
        check();
    }
    std::size_t write(const std::uint8_t* buf, std::size_t n) override {
        if (!carrier()) return n;
        const std::size_t k = pair_far_end::write(buf, n < left_ ? n : left_);
        left_ -= k;
        for (std::size_t done = 0; done < k;) {
            const ssize_t w = ::write(fd_, buf + done, k - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        since_answer_ += take_sent();
        if (since_answer_.find("More:") != std::string::npos) {
            push("\r");
            since_answer_.clear();
        }
        check();
        return k;
    }

  private:
    void check() {
        if (left_ == 0) drop_carrier();
    }
    int fd_;
    std::size_t left_;
    std::string since_answer_;
};

// Where the child's caller end comes from (set in the child before the run).
inline int transcript_fd = -1;
inline std::size_t hang_up_after = SIZE_MAX;
// Called between the ratio checks and close_door, when set.
inline std::function<void()> after_ratios;

inline std::unique_ptr<hw::serial_far_end> caller_factory(int com) {
    if (com != 1) return nullptr;
    return std::make_unique<caller_end>(transcript_fd, hang_up_after);
}

// The program's start-up and main sequence (main/entry.cpp), with the
// caller's end from caller_factory instead of KESTREL_COM1.
inline void door_main(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>("KESTREL")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    dos::set_arguments(static_cast<int>(argv.size()), argv.data());
    hw::set_far_end_factory(caller_factory);
    video_init();
    set_program_reset(reset_kestrel);
    set_config_opener(open_ratio_config_for_kit);
    kit_init();

    open_door();
    door.door_name = "KESTREL";
    load_ratio_config();
    newline();
    load_users_sys();
    display_line("@X0EK@X0Festrel 1.5 of 06-25-1991");
    delay_ms(534);
    newline();
    enforce_level_table();
    if (after_ratios) after_ratios();
    close_door();
}

// What a finished run left.
struct outcome {
    int exit_code = -1;  // -1: killed by a signal
    int signal = 0;
    std::string caller;  // every byte the caller received
    std::string local;   // standard output and error: the local screen, the reports
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the door on node in a child process; before the run the child calls
// prepare (a fault to inject, for instance). The caller hangs up after
// `hang_up` bytes of the door's.
inline outcome run(const program::temp_node& node, std::size_t hang_up = SIZE_MAX,
                   const std::function<void()>& prepare = {}) {
    const std::string caller_file = node.root_file("caller.out");
    const std::string local_file = node.root_file("local.out");
    const std::vector<std::string> args{node.dos_name("RATIO.CFG"), node.system_dir()};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int local = ::open(local_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(local, 1);
        dup2(local, 2);
        transcript_fd = ::open(caller_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        hang_up_after = hang_up;
        if (chdir(node.root().c_str()) != 0) _exit(97);
        ::setenv("KESTREL_CONSOLE", "none", 1);
        for (const char* name : {"OSPDEBUG", "DSZLOG", "COMSPEC", "EXTUSER", "CONFINFO", "PCB",
                                 "CAPFILE", "RETRY_COUNT", "OVCRT", "KESTREL_LOG"})
            ::unsetenv(name);
        static host::manual_clock clock{1991, 6, 25, 14, 0, 0};
        host::set_clock(&clock);
        dos::reset_files();
        if (prepare) prepare();
        door_main(args);
        _exit(98);  // close_door never returns
    }
    int status = 0;
    waitpid(child, &status, 0);
    outcome o;
    if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.caller = read_file(caller_file);
    o.local = read_file(local_file);
    std::filesystem::remove(caller_file);
    std::filesystem::remove(local_file);
    return o;
}

}  // namespace wholerun
