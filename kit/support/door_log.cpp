#include "kit/support/door_log.h"

#include <cstdio>
#include <vector>

#include "kit/support/dos_layer.h"
#include "kit/support/trace.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/report_stream.h"
#include "platform/rt/system.h"
#include "platform/screen/screen_lib.h"

namespace {

constexpr std::string_view fatal_prefix = "fatal: ";
// What one run keeps of its reports; more is cut.
constexpr std::size_t report_limit = 16 * 1024;
// One write of the DOS layer.
constexpr std::size_t entry_limit = 60000;

// The log's name and what the run has gathered for its entry so far.
struct door_log_state {
    std::string log_name;
    std::string outcome;     // as given: clean() is for the log line
    std::string reports;     // finished report lines, each ended by '\n'
    std::string open_line;   // the report line being written
    bool in_escape = false;  // inside an ESC [ ... letter sequence
    bool after_esc = false;  // ESC seen, its next character still to skip
    door_log_fields_fn fields = nullptr;
    door_log_who_fn who = nullptr;
    rt::exit_routine saved_exit = nullptr;
    bool written = false;
};
door_log_state door_log;

// Names and texts from the door files may hold anything: a control
// character or a quote would break the line for whoever reads the log.
std::string clean(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += b < 32 || b == 127 ? '?' : c == '"' ? '\'' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

void end_report_line() {
    if (!clean(door_log.open_line).empty() && door_log.reports.size() < report_limit)
        door_log.reports += clean(door_log.open_line) + '\n';
    door_log.open_line.clear();
}

void write_at_exit() {
    rt::program.exit_proc = door_log.saved_exit;
    write_door_log();
}

// The date and the time of day with `between` them.
std::string stamp(char between) {
    const dos::date d = dos::get_date();
    const dos::time t = dos::get_time();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u%c%02u:%02u:%02u", unsigned(d.year),
                  unsigned(d.month), unsigned(d.day), between, unsigned(t.hour), unsigned(t.minute),
                  unsigned(t.second));
    return buf;
}

std::string trimmed(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return std::string(text.substr(a, b - a));
}

bool is_fatal(std::string_view text) {
    return text.compare(0, fatal_prefix.size(), fatal_prefix) == 0;
}

}  // namespace

void reset_door_log() {
    // The exit chain is left as it is, and with it where the writer, while
    // it is on the chain, hands the chain on to.
    const rt::exit_routine saved_exit = door_log.saved_exit;
    door_log = {};
    door_log.saved_exit = saved_exit;
}

void init_door_log() {
    door_log.log_name = dos::getenv("KESTREL_LOG");
    if (!door_log.log_name.empty() && door_log.log_name.front() == '/')
        door_log.log_name = host_path_dos_name(door_log.log_name);
    door_log.outcome.clear();
    door_log.reports.clear();
    door_log.open_line.clear();
    door_log.in_escape = door_log.after_esc = false;
    door_log.written = false;
    if (door_log.log_name.empty()) return;
    // A name that can never be a log would cost every run the DOS layer's
    // retries at its end: the sysop is told once, and there is no log.
    const dos::result a = dos::get_attributes(door_log.log_name);
    if (!a.carry && (a.ax & (dos::attr_directory | dos::attr_read_only)) != 0) {
        trace_line("KESTREL_LOG=" + dos::getenv("KESTREL_LOG") +
                   ((a.ax & dos::attr_directory) != 0 ? " is a directory" : " is read-only") +
                   ": no door log");
        door_log.log_name.clear();
        return;
    }
    // What the program that started the door (kestrel-node run) told the
    // sysop before it did: part of this run's story.
    std::string notes = dos::getenv("KESTREL_NOTES");
    if (!notes.empty() && notes.back() != '\n') notes += '\n';
    door_log_report(notes);
    if (rt::program.exit_proc == &write_at_exit) return;
    door_log.saved_exit = rt::program.exit_proc;
    rt::program.exit_proc = &write_at_exit;
}

bool door_log_on() {
    return !door_log.log_name.empty();
}

void door_log_report(std::string_view text) {
    if (door_log.log_name.empty()) return;
    for (char c : text) {
        if (door_log.after_esc) {
            door_log.after_esc = false;
            door_log.in_escape = c == '[';
            continue;
        }
        if (door_log.in_escape) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) door_log.in_escape = false;
            continue;
        }
        if (c == 27) {
            door_log.after_esc = true;
        } else if (c == '\n') {
            end_report_line();
        } else if (static_cast<unsigned char>(c) >= 32) {
            if (door_log.open_line.size() < 255) door_log.open_line += c;
        }
    }
}

void door_log_outcome(std::string_view text) {
    if (is_fatal(door_log.outcome)) return;
    door_log.outcome = std::string(text);
}

void set_door_log_fields(door_log_fields_fn f) {
    door_log.fields = f;
}

void set_door_log_who(door_log_who_fn f) {
    door_log.who = f;
}

door_run_summary door_log_summary() {
    door_run_summary s;
    s.time = stamp('T');
    const door_log_who w = door_log.who != nullptr ? door_log.who() : door_log_who{};
    s.node = trimmed(w.node);
    s.caller = trimmed(w.caller_name);
    // A LOCAL run has no caller's name: the sysop is at the console.
    if (s.caller.empty()) s.caller = trimmed(w.first_name);
    if (door_log.fields != nullptr) s.fields = door_log.fields();
    s.exit_code = rt::program.exit_code & 0xFF;
    if (is_fatal(door_log.outcome)) {
        s.outcome = "fatal";
        s.message = door_log.outcome.substr(fatal_prefix.size());
    } else {
        s.outcome = door_log.outcome.empty()
                        ? "stopped with exit code " + std::to_string(s.exit_code)
                        : trimmed(door_log.outcome);
    }
    return s;
}

std::string door_log_entry() {
    const door_run_summary s = door_log_summary();
    std::string when = s.time;
    when[10] = ' ';
    std::string node = clean(s.node);
    if (node.empty()) node = "-";
    std::string line = when + " node=" + node + " caller=\"" + clean(s.caller) + "\"";
    for (const door_log_field& f : s.fields) {
        if (f.log_name.empty()) continue;
        line += " ";
        line += f.log_name;
        line += "=" + (f.value.empty() ? std::string("-") : clean(f.value));
    }
    line += " outcome=";
    line += clean(s.outcome == "fatal" ? std::string(fatal_prefix) + s.message : s.outcome);
    line += "\r\n";
    std::string all = door_log.reports;
    if (!clean(door_log.open_line).empty()) all += clean(door_log.open_line) + '\n';
    // Standard error's copy of the reports is bounded: what it lost is said
    // here, where the reports themselves are whole.
    if (const std::uint64_t dropped = host::report_stream_dropped(); dropped > 0)
        all += "standard error: " + std::to_string(dropped) + " bytes of reports dropped (" +
               (host::report_stream_gone() ? "its reader is gone" : "nobody reads it") + ")\n";
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\n', at);
        line += when + " node=" + node + " report: " + all.substr(at, end - at) + "\r\n";
        at = end + 1;
    }
    if (line.size() > entry_limit) line.resize(entry_limit);
    return line;
}

void write_door_log() {
    if (door_log.log_name.empty() || door_log.written) return;
    door_log.written = true;
    // What standard error still has to take goes first, so that the entry
    // can say what of it was lost.
    video::flush_local_text_sink();
    const std::string entry = door_log_entry();
    // One writer at a time: a node that finds the log busy waits and tries
    // again as for any shared file.
    std::int16_t h = dos_open(door_log.log_name, 1, dos::share_deny_write);
    if (h == -1 && dos_io.dos_regs.ax == dos::err_file_not_found) {
        // Made empty and let go at once: the entry is written only through
        // a deny-write open, which another node that made the log at the
        // same moment must wait for too.
        const std::int16_t made = dos_create_new(door_log.log_name);
        if (made != -1) dos_close(made);
        h = dos_open(door_log.log_name, 1, dos::share_deny_write);
    }
    if (h == -1) return;
    dos_lseek(h, 0, 2);
    dos_write(h, entry.data(), static_cast<std::uint16_t>(entry.size()));
    dos_close(h);
}
