#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/dos_types.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/uart16550.h"

namespace dos {

namespace {

// What exec knows beyond one call: the last child's return code, and the
// console a child is given (the door's terminal through its hooks, or a
// test's descriptor).
struct exec_state {
    std::uint8_t return_code = 0;
    int test_console = -1;
    exec_terminal terminal;
};
constinit exec_state execs;

constexpr const char* fallback_shell = "/bin/sh";

// The host file to run, or a DOS error.
struct program_file {
    std::string path;
    std::uint16_t error = 0;
};

program_file find_program(std::string_view program) {
    if (program.empty()) {
        const std::string shell = dos::getenv("SHELL");
        return {shell.empty() ? std::string(fallback_shell) : shell, 0};
    }
    const host_path mapped = map_name(program);
    if (mapped.error == 0 && mapped.exists) return {mapped.path, 0};
    // A host path that no drive covers (an absolute path on a mapped drive).
    if (program.front() == '/') {
        struct stat st {};
        const std::string host(program);
        if (stat(host.c_str(), &st) == 0) return {host, 0};
    }
    return {{}, mapped.error != 0 ? mapped.error : std::uint16_t(err_file_not_found)};
}

std::vector<std::string> words_of(std::string_view tail) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && static_cast<unsigned char>(tail[i]) <= ' ') ++i;
        const std::size_t start = i;
        while (i < tail.size() && static_cast<unsigned char>(tail[i]) > ' ') ++i;
        if (i > start) words.emplace_back(tail.substr(start, i - start));
    }
    return words;
}

// The last steps of a child before the program: none of the door's
// descriptors goes with it (report, the channel for exec's error, is
// close-on-exec already), every signal as the system starts it, none
// blocked; then the program, or its error on report.
[[noreturn]] void exec_clean(int report, const char* path, char* const* argv) {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const long max = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(path, argv);
    const int e = errno;
    (void)!write(report, &e, sizeof e);
    _exit(127);
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void run_child(int console, const int go[2], int report, bool own_group,
                            const char* path, char* const* argv) {
    if (own_group) setpgid(0, 0);
    // The parent hands over the terminal's foreground first, then closes its
    // end of the pipe.
    close(go[1]);
    char c;
    while (read(go[0], &c, 1) == -1 && errno == EINTR) {
    }
    // A copy above 2 first: the console itself may be one of 0..2, and
    // close-on-exec.
    const int t = fcntl(console, F_DUPFD, 3);
    if (t < 0 || dup2(t, 0) < 0 || dup2(t, 1) < 0 || dup2(t, 2) < 0) {
        const int e = errno;
        (void)!write(report, &e, sizeof e);
        _exit(127);
    }
    exec_clean(report, path, argv);
}

// The terminal's foreground to group; the door may be in the background
// when it takes it back, which would stop it without SIGTTOU held.
void give_foreground(int console, pid_t group) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(console, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::uint16_t run(int console, const program_file& file, const std::vector<std::string>& words) {
    std::vector<std::string> args;
    args.push_back(file.path);
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int go[2], report[2];
    if (pipe2(go, O_CLOEXEC) != 0) return dos_error_from_host(errno);
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        close(go[0]);
        close(go[1]);
        return dos_error_from_host(e);
    }
    // The terminal's signals (Ctrl-C, Ctrl-Z, Ctrl-\) go to its foreground
    // group: the program gets a group of its own and the foreground, so
    // that none of them reaches the door.
    const bool job_control = isatty(console) && tcgetpgrp(console) == getpgrp();

    const pid_t pid = fork();
    if (pid == 0) run_child(console, go, report[1], job_control, args[0].c_str(), argv.data());
    const int fork_errno = errno;
    close(go[0]);
    close(report[1]);
    if (pid < 0) {
        close(go[1]);
        close(report[0]);
        return dos_error_from_host(fork_errno);
    }
    if (job_control) {
        setpgid(pid, pid);
        give_foreground(console, pid);
    }
    close(go[1]);

    // Nothing comes when the exec worked (the pipe closes with it).
    int exec_errno = 0;
    const ssize_t got = no_eintr([&] { return read(report[0], &exec_errno, sizeof exec_errno); });
    close(report[0]);
    if (got != ssize_t(sizeof exec_errno)) exec_errno = 0;

    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WUNTRACED);
        if (r == -1 && errno == EINTR) continue;
        if (r == -1) break;
        if (WIFSTOPPED(status)) {
            // A program that its Ctrl-Z stopped has nobody else to continue it.
            if (job_control) give_foreground(console, pid);
            kill(job_control ? -pid : pid, SIGCONT);
            continue;
        }
        break;
    }
    if (job_control) give_foreground(console, getpgrp());
    if (WIFEXITED(status)) {
        execs.return_code = std::uint8_t(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        execs.return_code = std::uint8_t(128 + WTERMSIG(status));
    }
    return exec_errno != 0 ? dos_error_from_host(exec_errno) : 0;
}

// In the detached program's first child, between fork and exec: a session of
// its own, then the program in a grandchild, so that it is nobody's child
// the door would have to wait for.
[[noreturn]] void run_detached(int null_fd, int report, const char* path, char* const* argv) {
    setsid();
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid < 0) {
            const int e = errno;
            (void)!write(report, &e, sizeof e);
        }
        _exit(0);
    }
    if (dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) {
        const int e = errno;
        (void)!write(report, &e, sizeof e);
        _exit(127);
    }
    exec_clean(report, path, argv);
}

}  // namespace

std::uint16_t exec_detached(std::string_view program, std::string_view file) {
    if (program.empty()) return err_file_not_found;
    const host_path mapped = map_name(file);
    if (mapped.error != 0) return mapped.error;
    std::string path(program);
    std::string argument = mapped.path;
    char* argv[] = {path.data(), argument.data(), nullptr};

    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return dos_error_from_host(errno);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        close(null_fd);
        return dos_error_from_host(e);
    }
    const pid_t pid = fork();
    if (pid == 0) run_detached(null_fd, report[1], path.c_str(), argv);
    const int fork_errno = errno;
    close(report[1]);
    close(null_fd);
    if (pid < 0) {
        close(report[0]);
        return dos_error_from_host(fork_errno);
    }
    // The first child ends at once; the pipe closes when the program's exec
    // has worked, or brings the reason it failed.
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    int exec_errno = 0;
    const ssize_t got = no_eintr([&] { return read(report[0], &exec_errno, sizeof exec_errno); });
    close(report[0]);
    if (got != ssize_t(sizeof exec_errno)) exec_errno = 0;
    return exec_errno != 0 ? dos_error_from_host(exec_errno) : 0;
}

std::uint16_t exec(std::string_view program, std::string_view tail) {
    const int terminal_fd = execs.terminal.fd != nullptr ? execs.terminal.fd() : -1;
    const int console = terminal_fd >= 0 ? terminal_fd : execs.test_console;
    if (console < 0) return err_invalid_function;
    const program_file file = find_program(program);
    if (file.error != 0) return file.error;
    // Nothing moves the caller's bytes while the program runs: what the
    // serial ports still hold goes out first.
    for (int com = 1; com <= hw::max_com; ++com)
        if (hw::uart16550* uart = hw::com_uart(com)) uart->drain_to_far_end();
    if (execs.terminal.suspend != nullptr) execs.terminal.suspend();
    const std::uint16_t error = run(console, file, words_of(tail));
    if (execs.terminal.resume != nullptr) execs.terminal.resume();
    return error;
}

std::uint8_t child_return_code() {
    return execs.return_code;
}

void set_exec_console(int fd) {
    execs.test_console = fd;
}

void set_exec_terminal(const exec_terminal& t) {
    execs.terminal = t;
}

void reset_exec() {
    execs = {};
}

}  // namespace dos
