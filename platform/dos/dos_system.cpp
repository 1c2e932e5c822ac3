#include "platform/dos/dos_system.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/host/clock.h"

extern char** environ;

namespace dos {

namespace {

// DOS's own settings: the break check, the environment block and the
// command line.
struct system_state {
    bool break_check = false;
    // The environment block the program was started with, as NAME=value
    // pairs in their original order. Filled from the host at first use.
    std::vector<std::pair<std::string, std::string>> env_table;
    bool env_loaded = false;
    // Counts every change of the block, so that what was read from it can
    // tell it is out of date.
    std::uint32_t env_version = 1;
    std::vector<std::string> arguments;
};
constinit system_state sys;

void load_environment() {
    ++sys.env_version;
    sys.env_table.clear();
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string_view name = entry.substr(0, eq);
        bool seen = false;
        for (const auto& [n, v] : sys.env_table) seen = seen || n == name;
        // The first definition wins, as a search of the block would find it.
        if (!seen) sys.env_table.emplace_back(std::string(name), std::string(entry.substr(eq + 1)));
    }
    sys.env_loaded = true;
}

std::vector<std::pair<std::string, std::string>>& environment() {
    if (!sys.env_loaded) load_environment();
    return sys.env_table;
}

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
    return sys.break_check;
}
void set_break_check(bool on) {
    sys.break_check = on;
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
    auto& env = environment();
    ++sys.env_version;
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
    ++sys.env_version;
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it->first == name) {
            env.erase(it);
            return;
        }
    }
}

void reload_environment() {
    load_environment();
}

std::uint32_t environment_version() {
    return sys.env_version;
}

void set_arguments(int argc, const char* const* argv) {
    sys.arguments.clear();
    for (int i = 0; i < argc && argv != nullptr; ++i)
        sys.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

int param_count() {
    return sys.arguments.empty() ? 0 : int(sys.arguments.size()) - 1;
}

void reset_system() {
    // The version goes on counting: what was read from the block before the
    // reset must find itself out of date.
    const std::uint32_t version = sys.env_version;
    sys = {};
    sys.env_version = version + 1;
}

std::string param_str(int i) {
    if (i < 0 || std::size_t(i) >= sys.arguments.size()) return {};
    return sys.arguments[std::size_t(i)];
}

}  // namespace dos
