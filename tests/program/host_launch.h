// A BBS host's start of a native door, re-created for whole-program runs:
// the door line run as that host runs it (an argv, or a line through a
// shell), the caller's line as the host gives it (a pseudo-terminal that is
// the door's controlling terminal, a loopback socket at a descriptor of the
// host's choosing, or a pair of pipes), where standard error goes (a pipe
// the host logs line by line, the caller's pseudo-terminal, or the host's
// own terminal) and what the host does when the caller hangs up: its
// signals, in order, while the door has not ended.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "program/run_door.h"

namespace program::hosts {

enum class line_kind {
    pty,            // the caller's pseudo-terminal on standard input and output
    socket,         // the caller's socket at socket_fd
    pipes,          // pipes on standard input and output
    door_connects,  // the door connects to the host at listen_at
};
enum class error_kind {
    log_pipe,       // a pipe the host reads line by line into its log
    caller_line,    // the pseudo-terminal itself, as a pty library gives it
    host_terminal,  // the host's own terminal, which is also the door's
};

struct host_signal {
    std::chrono::milliseconds after;  // from the hang-up
    int signal;
};

struct launch {
    // The door line as the host runs it: argv[0] is a path.
    std::vector<std::string> argv;
    // When set, the line goes to this shell as `shell -c LINE`, the words
    // of argv quoted as a sysop would type them.
    std::string shell;
    std::string cwd;
    // The host's environment (PATH, HOME and the sanitizers' settings are
    // taken from the test's).
    std::map<std::string, std::string> env;

    line_kind line = line_kind::pty;
    error_kind errors = error_kind::log_pipe;
    // The pseudo-terminal: its rows, and the terminal settings of a host
    // that sets them (UTF-8 input, canonical mode with echo, 38400); else
    // the system's defaults.
    unsigned short rows = 24;
    bool utf8_canonical = false;
    // The socket: the descriptor the door gets it at (standard input and
    // output are /dev/null, and the door has no controlling terminal).
    int socket_fd = -1;
    // Where the host listens for the door to connect: "unix:PATH" or
    // "tcp:PORT" (on 127.0.0.1; "tcp:0" takes a port the system chooses,
    // which replaces "{port}" in argv). The host passes the bytes between
    // that connection and the caller as they are; standard input and output
    // are /dev/null.
    std::string listen_at;
    // The host negotiated telnet with the caller before the door started
    // (WILL ECHO, WILL SGA, DONT LINEMODE) and the caller is a telnet client.
    bool host_telnet = false;
    // The host pumps the caller's pseudo-terminal to the caller at most this
    // many bytes every 10 ms (0: as fast as it comes), and stops as soon as
    // it sees that the door has ended: what the door sent and the host did
    // not read by then never reaches the caller.
    bool stops_reading_at_exit = false;
    std::size_t pump_bytes_per_tick = 0;

    // The caller's side (the bytes matched are the door's, telnet taken out).
    std::vector<caller_step> conversation;
    // What the host does once the caller hung up.
    std::vector<host_signal> on_hang_up;
    std::chrono::seconds timeout{90};
};

struct outcome {
    int exit_code = -1;  // -1 when a signal ended the door
    int signal = 0;
    bool timed_out = false;
    std::string caller;            // what the caller got
    std::vector<std::string> log;  // the host's log of standard error, line by line
    std::string host_terminal;     // what reached the host's own terminal
    std::vector<int> signals_sent;
    bool hung_up = false;
};

// Runs the launch to the door's end (or the time-out, which kills it).
outcome run(const launch& l);

// The words of a door line as a sysop types them for a shell.
std::string shell_line(const std::vector<std::string>& words);

}  // namespace program::hosts
