// The run-time library's process end: the exit chain, run-time errors with
// their error address, and halt. Ending the process always runs the chain:
// each routine is taken off the head before it is called, so a routine that
// puts the previous head back (or installs another) keeps the chain going.
#pragma once

#include <cstdint>

namespace rt {

using exit_routine = void (*)();

// How the program ends: the exit chain, and the code and error address it
// ends with.
struct exit_state {
    // Head of the exit chain; nullptr when it is empty.
    exit_routine exit_proc = nullptr;
    // The code the process ends with; halt and run_error set it.
    int exit_code = 0;
    // Segment:offset of the failing code after a run-time error (segment in
    // the high word), 0 when the process ends normally. An exit routine may
    // clear it.
    std::uint32_t error_addr = 0;
};
extern exit_state program;

// Ends the process with code: runs the exit chain, flushes the standard
// output text, then, when error_addr is still set, writes the run-time's own
// "Runtime error N at SSSS:OOOO." line to standard error. Called from inside
// an exit routine, it continues with the rest of the chain and never returns
// to the routine.
[[noreturn]] void halt(int code);

// A run-time error: exit_code := code, error_addr := an address that names the
// caller of run_error, then halt. The old run-time's codes: 2 file not found,
// 100 disk read error, 101 disk write error, 102 file not assigned, 103 file
// not open, 104 not open for input, 105 not open for output, 106 invalid
// numeric format, 200 division by zero, 205 floating point overflow, 207
// invalid floating point operation.
[[noreturn]] void run_error(int code);
// The same with an explicit address (used by tests and by error paths that
// report on behalf of their caller).
[[noreturn]] void run_error_at(int code, std::uint32_t address);

// The error address run_error gives for a code address of this program: a
// fixed, non-zero segment:offset relative to the program's own code, so the
// same call site names the same address on every run.
std::uint32_t error_address_of(const void* code_address);

// Host-level process end without the chain (for the platform's own use once
// the chain has run). Flushes nothing.
[[noreturn]] void host_exit(int code);

// Power-on state: the exit chain empty, exit code and error address 0.
void reset_exit_chain();

}  // namespace rt
