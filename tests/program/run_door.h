// Runs the built door as a BBS runs it: a node directory, a command line, an
// environment, optionally a caller on a socket pair; collects the exit code,
// what reached standard output and standard error, the local screen's
// transcript, and every byte the caller received. The binary under test is named by KESTREL_BIN.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace program {

// One step of a conversation with the door: once `after` has reached the
// caller (past the place where the step before it matched; an empty text
// matches at once), the caller types `send`, or hangs up.
struct caller_step {
    std::string after;
    std::string send;
    bool hang_up = false;
    // `after` is looked for in what the door writes to standard error (its
    // local text with KESTREL_CONSOLE=none) instead of in the caller's bytes.
    bool on_stderr = false;
    // The caller types this long after `after` has come (the steps after it
    // wait for it), for a test that must type into a wait with no text of
    // its own to wait for.
    std::chrono::milliseconds delay{0};
};

struct door_run {
    std::vector<std::string> args;           // after the program name
    std::map<std::string, std::string> env;  // added to a clean environment
    std::string cwd;                         // working directory ("" = current)
    std::string stdin_bytes;                 // fed on standard input, then closed
    // When set, a socket pair is made; the door gets one end as descriptor
    // caller_fd (and KESTREL_COM<port>=fd:<caller_fd> is up to env), the test
    // keeps the other, sends caller_input and collects what the door sends.
    std::optional<int> caller_fd;
    std::string caller_input;
    // Then these steps, in order (with caller_fd set).
    std::vector<caller_step> conversation;
    // false: the caller never reads what the door sends, and the socket's
    // buffers (made small) fill up.
    bool caller_reads = true;
    std::chrono::milliseconds timeout{60000};
    // Standard error as a host that never reads it leaves it: a pipe of one
    // page, read only after the door has ended (what it holds then is err).
    bool stderr_unread = false;
};

struct door_result {
    int exit_code = -1;  // -1 when killed by a signal or the time-out
    int signal = 0;
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
    // The local screen's text: the transcript the run was given in a
    // temporary file (KESTREL_TRANSCRIPT), unless its env names one itself.
    std::string screen;
    std::string caller;  // bytes the caller received
    double cpu_s = -1;   // the door's processor time, user and system
    // For each conversation step taken: how many bytes the caller had
    // received when it was taken.
    std::vector<std::size_t> steps_taken_at;
};

// The program under test (KESTREL_BIN), or the native build when unset.
std::string door_binary();
door_result run(const door_run& r);
// Starts every run at once and returns the results in the same order, so
// that a table of runs that each end on the fatal path's 15-second pause
// waits for it once.
std::vector<door_result> run_all(const std::vector<door_run>& runs);

}  // namespace program
