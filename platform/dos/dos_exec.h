// DOS program execution (4Bh 00h, load and execute, and 4Dh, the return
// code): the door's shell runs the command processor on the sysop's
// terminal and waits for it, as a DOS program ran a child and got control
// back when it ended.
#pragma once

#include <cstdint>
#include <string_view>

namespace dos {

// Runs program with the command tail (split into words at blanks, nothing
// interpreted) and waits for it to end; what the serial ports still hold
// for their far ends is pushed out first. program is a DOS name through the
// drive mapping, or a host path; an empty name is this machine's command
// processor, the sysop's SHELL, else /bin/sh. The program runs on the local
// terminal: the local screen hands the terminal back for the time (as it
// was before the door drew on it) and redraws it whole afterwards. It gets
// the terminal as its standard input, output and error, none of the door's
// other descriptors (the caller's line among them), the default signal
// dispositions, and the terminal's foreground, so that a Ctrl-C or Ctrl-Z
// typed there reaches the program and not the door. A program that stops is
// continued. Returns 0, or the DOS error: 1 when there is no local terminal
// to run it on (the caller's line never gets one), 2 or 3 when there is no
// such program, 5 when it may not be run, 11 when it is not a program, 8
// when no process could be made.
std::uint16_t exec(std::string_view program, std::string_view tail);

// Starts program (a host path, run as it is named) with one argument, the
// host path of the DOS name file, and does not wait for it, as a program
// detached from its parent went on by itself: the program gets a session of
// its own (a host that ends the door's process group leaves it running),
// /dev/null as its standard input, output and error (it holds neither the
// caller's line nor a pipe that a host reads to its end), none of the door's
// other descriptors, the default signal dispositions and no blocked signal.
// Returns 0 once the program runs, or the DOS error: 2 or 3 when there is no
// such program, 5 when it may not be run, 11 when it is not a program, 8 when
// no process could be made.
std::uint16_t exec_detached(std::string_view program, std::string_view file);

// 4Dh: the return code of the last program exec ran; 128 + the signal that
// ended one that was killed; 0 before any.
std::uint8_t child_return_code();

// The sysop's terminal that programs run on, as the local screen lends it:
// fd gives its descriptor (-1 while there is none), suspend and resume give
// it to the program and take it back. The screen installs itself when it
// opens a terminal; until then (the start) there is none.
struct exec_terminal {
    int (*fd)() = nullptr;
    void (*suspend)() = nullptr;
    void (*resume)() = nullptr;
};
void set_exec_terminal(const exec_terminal& t);

// For tests: the descriptor a program runs on while there is no local
// terminal (-1, the start value: none, so nothing runs).
void set_exec_console(int fd);

// Power-on state: return code 0, no terminal, no test console.
void reset_exec();

}  // namespace dos
