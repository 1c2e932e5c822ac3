/*
 * Answers the program's questions about its DOS surroundings from state held for the whole
 * process: a break flag, an argument list and a private copy of the host's environment. The copy
 * is made at the first lookup or change, and later changes stay in it without reaching the host.
 * Date and time come from whichever host clock is installed, and interrupt vectors pass straight
 * through to the cpu layer.
 */
#include "platform/dos/dos_system.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/host/clock.h"

extern char** environ;

namespace dos {

namespace {

bool break_check = false;

// The environment block the program was started with, as NAME=value pairs
// in their original order. Filled from the host at first use.
std::vector<std::pair<std::string, std::string>> env_table;
bool env_loaded = false;
std::uint32_t env_version = 1;

void load_environment() {
    // The first lookup counts as a change too: it moves the version from 1 to 2.
    ++env_version;
    env_table.clear();
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::size_t eq = entry.find('=');
        // The split is at the first equals sign, so A=B=C gives A the value B=C; entries with no
        // name or no sign are dropped.
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string_view name = entry.substr(0, eq);
        bool seen = false;
        for (const auto& [n, v] : env_table) seen = seen || n == name;
        // The first definition wins, as a search of the block would find it.
        if (!seen) env_table.emplace_back(std::string(name), std::string(entry.substr(eq + 1)));
    }
    env_loaded = true;
}

std::vector<std::pair<std::string, std::string>>& environment() {
    if (!env_loaded) load_environment();
    return env_table;
}

std::vector<std::string> arguments;

}  // namespace

std::uint16_t version() {
    return 0x0005;
}

date get_date() {
    const host::local_time t = host::current_clock().now();
    date d{};
    // Clamped, because a plain cast would wrap: 70000 would become 4464 instead of 65535.
    d.year = std::uint16_t(t.year < 0 ? 0 : t.year > 0xFFFF ? 0xFFFF : t.year);
    d.month = std::uint8_t(t.month);
    d.day = std::uint8_t(t.day);
    d.day_of_week = std::uint8_t(t.day_of_week);
    return d;
}

time get_time() {
    const host::local_time t = host::current_clock().now();
    return {std::uint8_t(t.hour), std::uint8_t(t.minute), std::uint8_t(t.second),
            std::uint8_t(t.millisecond / 10)};
}

bool get_break_check() {
    return break_check;
}
void set_break_check(bool on) {
    break_check = on;
}

cpu::vector get_vector(std::uint8_t n) {
    return cpu::get_vector(n);
}
void set_vector(std::uint8_t n, cpu::vector v) {
    cpu::set_vector(n, v);
}

std::string getenv(std::string_view name) {
    for (const auto& [n, v] : environment())
        if (n == name) return v;
    // An unset name and an empty value look alike here; env_exists tells them apart.
    return {};
}

bool env_exists(std::string_view name) {
    for (const auto& [n, v] : environment())
        if (n == name) return true;
    return false;
}

void setenv(std::string_view name, std::string_view value) {
    if (name.empty()) return;
    // Loads the host's entries before the change; otherwise the next lookup would load them and
    // wipe it out.
    auto& env = environment();
    ++env_version;
    for (auto& [n, v] : env) {
        if (n == name) {
            v = std::string(value);
            return;
        }
    }
    env.emplace_back(std::string(name), std::string(value));
}

void unsetenv(std::string_view name) {
    auto& env = environment();
    ++env_version;
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it->first == name) {
            // Names are unique in the table, so one erase is enough, and returning at once avoids
            // using the invalidated iterator.
            env.erase(it);
            return;
        }
    }
}

void reload_environment() {
    load_environment();
}

std::uint32_t environment_version() {
    return env_version;
}

void set_arguments(int argc, const char* const* argv) {
    arguments.clear();
    for (int i = 0; i < argc && argv != nullptr; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

int param_count() {
    // Entry 0 is the program's path: three entries give 2, and an empty list gives 0, not -1.
    return arguments.empty() ? 0 : int(arguments.size()) - 1;
}

void reset_system() {
    break_check = false;
    env_table.clear();
    env_loaded = false;
    ++env_version;
    arguments.clear();
}

std::string param_str(int i) {
    if (i < 0 || std::size_t(i) >= arguments.size()) return {};
    return arguments[std::size_t(i)];
}

}  // namespace dos
