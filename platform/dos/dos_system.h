// The rest of DOS that the kit asks for: version, date and time, Ctrl-Break
// checking, interrupt vectors (25h/35h), the environment and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/cpu.h"

namespace dos {

// 30h: DOS 5.0 (major in the low byte of the returned word).
std::uint16_t version();

struct date {
    std::uint16_t year;                    // 1980..2099
    std::uint8_t month, day, day_of_week;  // day_of_week: 0 = Sunday
};
struct time {
    std::uint8_t hour, minute, second, hundredths;
};
date get_date();  // 2Ah, from the platform clock
time get_time();  // 2Ch, from the platform clock

// 33h: Ctrl-Break checking flag.
bool get_break_check();
void set_break_check(bool on);

// 35h / 25h.
cpu::vector get_vector(std::uint8_t n);
void set_vector(std::uint8_t n, cpu::vector v);

// The environment as the program received it; empty when unset. Names match
// exactly (DOS keeps them upper case).
std::string getenv(std::string_view name);
bool env_exists(std::string_view name);
// For tests: change the environment the door sees.
void setenv(std::string_view name, std::string_view value);
void unsetenv(std::string_view name);
// For tests: copies the host environment into the door's table again.
void reload_environment();
// Changes with every change of the environment above (a set, an unset, a
// reload), so that what is read from it can be kept until then.
std::uint32_t environment_version();

// Command line: the arguments after the program name.
void set_arguments(int argc, const char* const* argv);
int param_count();
std::string param_str(int i);  // 0 = the program's path, 1.. the arguments

// Power-on state: break checking off, the environment taken from the host
// again at its next use (a new environment_version), no arguments.
void reset_system();

}  // namespace dos
