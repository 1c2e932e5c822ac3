#include "kit/door/door_outcome.h"

#include <algorithm>
#include <cstdio>

#include "kit/door/door_state.h"
#include "kit/support/trace.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/system.h"
#include "platform/screen/cp437.h"

namespace {

// The outcome's state: the program named and whether this run's file has
// been written. Each field's initialiser is its start value.
struct door_outcome_state {
    std::string program;
    bool written = false;
};
// Not constinit: not every library makes a std::string a constant
// initialiser. No other static initialiser reads it.
door_outcome_state outcome;

// The writer's link in the exit chain: the routine that was at its head
// before the writer. Not reset with the outcome's state: while the writer
// heads the chain this is the rest of it, and init_door_outcome sets it
// whenever it puts the writer there.
struct outcome_exit_state {
    rt::exit_routine saved_exit = nullptr;
};
constinit outcome_exit_state outcome_exit;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The fields in the order of the object; a field the door does not give is
// null.
constexpr std::string_view field_order[] = {"level",       "allowance_bytes", "allowance_k",
                                            "byte_ratio",  "file_ratio",      "message_ratio",
                                            "minutes_left"};

std::string field_value(const door_run_summary& run, std::string_view name) {
    for (const door_log_field& f : run.fields)
        if (f.json_name == name) return json_number(f.value);
    return "null";
}

void write_at_exit() {
    rt::program.exit_proc = outcome_exit.saved_exit;
    write_door_outcome();
}

std::string system_dir_prefix() {
    std::string dir(door.system_dir.view());
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
    return dir;
}

bool write_whole(std::uint16_t handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n =
            static_cast<std::uint16_t>(std::min<std::size_t>(text.size() - done, 0xFFF0));
        const dos::result w = dos::write(handle, text.data() + done, n);
        if (w.carry || w.ax == 0) return false;
        done += w.ax;
    }
    return true;
}

}  // namespace

std::string json_string(std::string_view cp437) {
    std::string out = "\"";
    for (char ch : cp437) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(b));
            out += buf;
        } else if (b < 0x80) {
            out += ch;
        } else {
            append_utf8(out, video::cp437_unicode[b]);
        }
    }
    out += '"';
    return out;
}

std::string json_number(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i == t.size() || !is_digit(t[i])) return "null";
    if (t[i] == '0' && i + 1 < t.size() && is_digit(t[i + 1])) return "null";
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (i == t.size() || !is_digit(t[i])) return "null";
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i == t.size() || !is_digit(t[i])) return "null";
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    return i == t.size() ? std::string(t) : "null";
}

std::string outcome_json(const door_run_summary& run, const char* host_user) {
    std::string j = "{\"node\":" + json_number(run.node);
    j += ",\"caller\":" + json_string(run.caller);
    j += ",\"host_user\":" + (host_user != nullptr ? json_string(host_user) : "null");
    for (std::string_view name : field_order) {
        j += ",\"";
        j += name;
        j += "\":" + field_value(run, name);
    }
    j += ",\"outcome\":" + json_string(run.outcome);
    j += ",\"message\":" + (run.outcome == "fatal" ? json_string(run.message) : "null");
    j += ",\"exit_code\":" + std::to_string(run.exit_code);
    j += ",\"time\":" + json_string(run.time);
    j += "}\n";
    return j;
}

void reset_door_outcome() {
    outcome = {};
}

void init_door_outcome() {
    outcome.program = dos::getenv("KESTREL_OUTCOME");
    outcome.written = false;
    if (outcome.program.empty() || rt::program.exit_proc == &write_at_exit) return;
    outcome_exit.saved_exit = rt::program.exit_proc;
    rt::program.exit_proc = &write_at_exit;
}

void write_door_outcome() {
    if (outcome.program.empty() || outcome.written) return;
    outcome.written = true;
    // A wrapper passes the host's own user number.
    const std::string host_user = dos::getenv("KESTREL_HOST_USER");
    const std::string json = outcome_json(
        door_log_summary(), dos::env_exists("KESTREL_HOST_USER") ? host_user.c_str() : nullptr);
    const std::string dir = system_dir_prefix();
    const std::string final_name = dir + std::string(outcome_file_name);
    // Written whole under a name of its own and put in place in one step: the
    // program of an earlier run that still reads the file keeps its copy, and
    // nobody finds half a file.
    std::string temporary;
    const dos::result made = dos::create_temporary(dir, 0, temporary);
    if (made.carry) {
        trace_line("KESTREL_OUTCOME: " + final_name + " cannot be written (DOS error " +
                   std::to_string(made.ax) + ")");
        return;
    }
    const bool whole = write_whole(made.ax, json);
    const bool closed = !dos::close(made.ax).carry;
    const dos::result placed =
        whole && closed ? dos::replace(temporary, final_name) : dos::result{};
    if (!whole || !closed || placed.carry) {
        dos::remove(temporary);
        trace_line("KESTREL_OUTCOME: " + final_name + " cannot be written" +
                   (placed.carry ? " (DOS error " + std::to_string(placed.ax) + ")" : ""));
        return;
    }
    const std::uint16_t error = dos::exec_detached(outcome.program, final_name);
    if (error != 0)
        trace_line("KESTREL_OUTCOME=" + outcome.program + " cannot be started (DOS error " +
                   std::to_string(error) + ")");
}
