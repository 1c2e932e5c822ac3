// The run-time library's process end: exit chain, run-time errors, halt.
#include "platform/rt/system.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos_files.h"
#include "platform/rt/textfile.h"

namespace rt {

constinit exit_state program;

namespace {

void append_hex4(char*& p, unsigned v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = digits[(v >> shift) & 0xF];
}

// The run-time's own report, as the old run-time wrote it to standard error.
void write_error_message() {
    char line[64];
    int n = std::snprintf(line, sizeof line, "Runtime error %d at ", program.exit_code);
    if (n < 0) return;
    char* p = line + n;
    append_hex4(p, program.error_addr >> 16);
    *p++ = ':';
    append_hex4(p, program.error_addr & 0xFFFF);
    *p++ = '.';
    *p++ = '\r';
    *p++ = '\n';
    dos::write(2, line, static_cast<std::uint16_t>(p - line));
}

[[noreturn]] void end_process() {
    // Each routine leaves the chain before it runs: one that puts the previous
    // head back keeps the chain going, and a halt from inside a routine
    // continues here with the rest of the chain.
    while (program.exit_proc != nullptr) {
        exit_routine p = program.exit_proc;
        program.exit_proc = nullptr;
        p();
    }
    flush_std_output();
    if (program.error_addr != 0) write_error_message();
    std::fflush(nullptr);
    // Set once the host's own process end has begun: a halt from a static
    // destructor or an atexit handler must not start it a second time. It is
    // the host's, and outlasts a power-on reset.
    static bool host_exit_started = false;
    if (host_exit_started) host_exit(program.exit_code);
    host_exit_started = true;
    // The process ends with the low byte of the code, as DOS passed it on.
    std::exit(program.exit_code & 0xFF);
}

}  // namespace

std::uint32_t error_address_of(const void* code_address) {
    // Relative to a function of this program, so the value does not move with
    // the load address; the wrap-around of the subtraction is intended.
    std::uintptr_t anchor = reinterpret_cast<std::uintptr_t>(&halt);
    std::uint32_t delta =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code_address) - anchor);
    std::uint32_t offset = delta & 0xFFFF;
    std::uint32_t segment = ((delta >> 16) + 0x1000) & 0xFFFF;
    if (segment == 0) segment = 0x1000;
    return (segment << 16) | offset;
}

void halt(int code) {
    program.exit_code = code;
    program.error_addr = 0;
    end_process();
}

__attribute__((noinline)) void run_error(int code) {
    run_error_at(code, error_address_of(__builtin_return_address(0)));
}

void run_error_at(int code, std::uint32_t address) {
    program.exit_code = code;
    program.error_addr = address;
    end_process();
}

void reset_exit_chain() {
    program = {};
}

void host_exit(int code) {
    std::_Exit(code & 0xFF);
}

}  // namespace rt
