// The door's command line and environment for a test that starts it itself
// (on a pseudo-terminal of its own, with descriptors of its own making), as
// run_door builds them but for the console setting: the door decides for
// itself where its screen goes.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program/run_door.h"

namespace program {

inline std::vector<std::string> door_environment(const door_run& r) {
    std::vector<std::string> env;
    for (const char* keep : {"PATH", "HOME", "LANG", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "LSAN_OPTIONS", "LD_PRELOAD", "FAKETIME"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    env.push_back("TERM=xterm");
    for (const auto& [k, v] : r.env) env.push_back(k + "=" + v);
    return env;
}

// argv and envp for execve, kept alive with their strings.
struct exec_args {
    std::vector<std::string> argv_s, env_s;
    std::vector<char*> argv, envp;
    explicit exec_args(const door_run& r) {
        argv_s.push_back(door_binary());
        argv_s.insert(argv_s.end(), r.args.begin(), r.args.end());
        env_s = door_environment(r);
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env_s) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// Starts the door on a new pseudo-terminal that is its controlling terminal,
// in r.cwd, as a host starts it there; with socket_at_3, that descriptor
// too, as descriptor 3. Returns the door's pid (-1 when forkpty failed) and
// the terminal's master side in master.
inline pid_t start_on_pty(const exec_args& a, const std::string& cwd, int& master,
                          int socket_at_3 = -1) {
    master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (socket_at_3 >= 0) dup2(socket_at_3, 3);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(a.argv[0], a.argv.data(), a.envp.data());
        _exit(127);
    }
    return pid;
}

}  // namespace program
