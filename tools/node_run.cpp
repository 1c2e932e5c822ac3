#include "tools/node_run.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/support/door_log.h"
#include "tools/host_drop.h"
#include "tools/node_files.h"

namespace node_run {

namespace fs = std::filesystem;
using host_run::host_kind;

const char* const run_usage =
    "       kestrel-node run HOST DROP_DIR CONFIG [--socket FD] [--far-end SETTING]\n"
    "                        [--utf8] [--node N] [--timeout MINUTES] [--outcome PROGRAM]\n"
    "                        [--default NAME=VALUE]... [--work DIR]\n";

namespace {

// The work area's name in the drop directory, and the file in it that says
// whose it is.
constexpr const char* work_area_name = "kestrel-run";
constexpr const char* work_area_note =
    "Made by kestrel-node run: each directory here holds the door files it made\n"
    "for one node from the host's drop files (PCBOARD.SYS, USERS.SYS, USERS,\n"
    "PCBOARD.DAT), made again at every call. The host's own files are never\n"
    "changed. It is safe to delete while no door runs.\n";

struct options {
    host_kind host = host_kind::pcboard;
    std::string drop_dir, config;
    std::optional<int> socket_fd;
    std::string far_end;
    bool utf8 = false;
    std::optional<long> node;
    std::optional<long> timeout;
    std::string outcome;
    std::string work;
    std::map<std::string, long> defaults;
};

// The run's state: what it reported, and the caller a failed run names.
struct run_state {
    // Reports go to standard error (standard output is often the caller's
    // line) and, for the door log, along to the door.
    std::vector<std::string> notes;
    // The caller named in the door log of a run that could not start the
    // door.
    std::string who_caller;
};
run_state run;

void note(const std::string& text) {
    std::fprintf(stderr, "kestrel-node: %s\n", text.c_str());
    run.notes.push_back(text);
}

// A run that cannot start the door: told on standard error and in the door
// log, as the door's own failures are.
int fail(int code, const std::string& why, const std::string& caller = {}) {
    std::fprintf(stderr, "kestrel-node: %s\n", why.c_str());
    run.who_caller = caller;
    reset_door_log();
    init_door_log();
    set_door_log_who([] { return door_log_who{"", run.who_caller, ""}; });
    for (const std::string& n : run.notes) door_log_report(n + "\n");
    door_log_outcome("fatal: kestrel-node run: " + why);
    write_door_log();
    return code;
}

int usage_error(const std::string& why) {
    std::fprintf(stderr, "kestrel-node: %s\n\nUsage:\n%s", why.c_str(), run_usage);
    return 2;
}

std::string absolute(const std::string& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) return p;
    const fs::path c = fs::weakly_canonical(a, ec);
    return ec ? a.lexically_normal().string() : c.string();
}

// Whether a CONFIG argument is a DOS name (a drive, or backslashes and no
// slash) rather than a host path.
bool is_dos_name(const std::string& s) {
    if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') return true;
    return s.find('\\') != std::string::npos && s.find('/') == std::string::npos;
}

// Drive letters the sysop's environment leaves free, from K: on.
std::vector<char> free_drives() {
    std::vector<char> free;
    for (char l = 'K'; l <= 'Z'; ++l) {
        const std::string name = std::string("KESTREL_DRIVE_") + l;
        const char* v = std::getenv(name.c_str());
        if (v == nullptr || *v == '\0') free.push_back(l);
    }
    return free;
}

// Writes a whole file under a temporary name and puts it in place; the
// bytes go at offset (the part before it a hole of zero bytes).
std::string write_file(const fs::path& p, const std::string& bytes, off_t offset = 0) {
    const fs::path tmp = p.string() + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return tmp.string() + ": " + std::strerror(errno);
    bool ok = offset == 0 || ::ftruncate(fd, offset) == 0;
    for (std::size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + at, bytes.size() - at, offset + off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        at += std::size_t(n);
    }
    const int saved = errno;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), p.c_str()) == 0) return {};
    const std::string why = p.string() + ": " + std::strerror(ok ? errno : saved);
    ::unlink(tmp.c_str());
    return why;
}

// The node's directory in the work area, held with a lock that the door
// keeps (the descriptor stays open across exec) until it ends: a second run
// on the node while one is still going gets a directory of its own.
struct work_slot {
    fs::path dir;
    int lock_fd = -1;
};

std::optional<work_slot> take_slot(const fs::path& area, long node, std::string& why) {
    std::error_code ec;
    fs::create_directories(area, ec);
    if (ec) {
        why = "cannot make " + area.string() + ": " + ec.message();
        return std::nullopt;
    }
    const fs::path note_file = area / "README";
    if (!fs::exists(note_file, ec)) write_file(note_file, work_area_note);
    for (int extra = 0; extra < 100; ++extra) {
        const std::string name =
            "node" + std::to_string(node) + (extra ? "." + std::to_string(extra + 1) : "");
        const fs::path dir = area / name;
        fs::create_directory(dir, ec);
        if (!fs::is_directory(dir, ec)) {
            why = "cannot make " + dir.string();
            return std::nullopt;
        }
        // Not close-on-exec: the door inherits the lock and holds it.
        const int fd = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            why = (dir / ".lock").string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (extra > 0)
                note("node " + std::to_string(node) +
                     "'s door files are in use by a door that is still running; this call "
                     "uses " +
                     dir.string());
            return work_slot{dir, fd};
        }
        ::close(fd);
    }
    why = "every work directory of node " + std::to_string(node) + " in " + area.string() +
          " is in use";
    return std::nullopt;
}

// A work area for drop_dir under the temporary directory, in a directory
// of this user's own (mode 0700, checked: nobody else may have made it);
// empty, with why, when there is none.
fs::path private_area(const std::string& drop_dir, std::string& why) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::path(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") /
                          ("kestrel-run-" + std::to_string(::getuid()));
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        why = base.string() + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        why = base.string() + " is not a private directory of this user's";
        return {};
    }
    // One directory per drop directory, named after its path.
    std::string name;
    for (char c : drop_dir) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (name.size() > 200) name = name.substr(name.size() - 200);
    return base / name;
}

// The far end the host's launch uses, as a KESTREL_COM setting; empty for
// the caller on standard input and output with nothing said.
std::string far_end_for(const options& o, const host_run::caller_facts& f) {
    std::string s = o.far_end;
    if (s.empty() && o.socket_fd) {
        const std::string fd = "fd:" + std::to_string(*o.socket_fd);
        switch (o.host) {
            // The host negotiated telnet and passes its stream on.
            case host_kind::wwiv:
                s = fd + ",telnet-quiet";
                break;
            case host_kind::door32:
                s = f.telnet_line ? fd + ",telnet-quiet" : fd;
                break;
            // The host has taken telnet off the stream already.
            default:
                s = fd;
                break;
        }
    }
    if (o.utf8) s = (s.empty() ? "stdio" : s) + ",utf8";
    return s;
}

// The door program: KESTREL_DOOR, else kestrel beside this program, else
// kestrel on the PATH.
std::string door_program() {
    if (const char* d = std::getenv("KESTREL_DOOR"); d != nullptr && *d != '\0') return d;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        const fs::path beside = fs::path(self).parent_path() / "kestrel";
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return "kestrel";
}

// The COM port the host's own PCBOARD.DAT names (line 52), 0 for none.
int com_of_pcboard_dat(const std::string& text) {
    const std::vector<std::string> lines = node_tool::dat_lines(text);
    if (lines.size() < 52) return 0;
    std::string_view l = lines[51];
    while (!l.empty() && static_cast<unsigned char>(l.front()) <= ' ') l.remove_prefix(1);
    return pcbdat_com_port(l);
}

int parse(int argc, char** argv, int first, options& o) {
    std::vector<std::string> words;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long n = 0;
        if (a == "--socket") {
            const char* v = value();
            if (v == nullptr || !node_tool::number_arg(v, 0, 65535, n))
                return usage_error("--socket takes a descriptor number");
            o.socket_fd = int(n);
        } else if (a == "--far-end") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--far-end takes a setting");
            o.far_end = v;
        } else if (a == "--utf8") {
            o.utf8 = true;
        } else if (a == "--node") {
            const char* v = value();
            if (v == nullptr || !node_tool::number_arg(v, 1, 65535, n))
                return usage_error("--node takes 1 to 65535");
            o.node = n;
        } else if (a == "--timeout") {
            const char* v = value();
            if (v == nullptr || !node_tool::number_arg(v, 0, 9999, n))
                return usage_error("--timeout takes minutes, 0 to 9999 (0: none)");
            o.timeout = n;
        } else if (a == "--outcome") {
            const char* v = value();
            if (v == nullptr || *v != '/') return usage_error("--outcome takes a program's path");
            o.outcome = v;
        } else if (a == "--work") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--work takes a directory");
            o.work = v;
        } else if (a == "--default") {
            const char* v = value();
            if (v == nullptr) return usage_error("--default takes NAME=VALUE");
            const std::string why = host_run::parse_default(v, o.defaults);
            if (!why.empty()) return usage_error(why);
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unexpected argument " + a);
        } else {
            words.push_back(a);
        }
    }
    if (words.size() != 3) return usage_error("run takes HOST DROP_DIR CONFIG");
    const auto h = host_run::host_named(words[0]);
    if (!h) return usage_error("no host called " + words[0] + " (" + host_run::host_words + ")");
    o.host = *h;
    o.drop_dir = words[1];
    o.config = words[2];
    return 0;
}

}  // namespace

int run_command(int argc, char** argv, int first) {
    options o;
    if (const int bad = parse(argc, argv, first, o)) return bad;
    const std::string drop = absolute(o.drop_dir);
    std::error_code ec;
    if (!fs::is_directory(drop, ec)) return fail(1, "DROP_DIR " + drop + " is not a directory");

    const host_run::clock_reading now = host_run::door_clock();
    host_run::caller_facts facts = host_run::read_drop(o.host, drop, now);
    for (const std::string& n : facts.notes) note(n);
    if (!facts.error.empty()) return fail(1, facts.error, facts.full_name);
    if (o.node) facts.node = o.node;
    const std::vector<char> drives = free_drives();
    if (drives.size() < 2)
        return fail(1, "no free drive letter from K: to Z: for the node's files", facts.full_name);
    const char system_drive = drives[0], config_drive = drives[1];
    const std::string system_dos = std::string(1, system_drive) + ":\\";

    // Where the door's files are, and what goes in them.
    fs::path system_dir;
    std::optional<work_slot> slot;
    const fs::path area =
        o.work.empty() ? fs::path(drop) / work_area_name : fs::path(absolute(o.work));
    const auto host_dat = host_run::find_any_case(drop, "PCBOARD.DAT");
    std::string host_dat_text, unread;
    if (host_dat) host_dat_text = host_run::read_small_file(*host_dat, unread).value_or("");
    int com = 1;
    if (o.host == host_kind::pcboard && host_dat && !host_run::made_by_node_tool(host_dat_text)) {
        // A host that writes everything as PCBoard did: the door works on
        // its files, where the host reads them back.
        system_dir = drop;
        com = com_of_pcboard_dat(host_dat_text);
    } else {
        // WWIV's STDIO launch passes no hang-up on (on a socket the door
        // sees the caller go itself), nor does IcyBoard's.
        const bool wwiv_stdio = o.host == host_kind::wwiv && !o.socket_fd && o.far_end.empty();
        const bool no_hang_up = wwiv_stdio || o.host == host_kind::icyboard;
        host_run::apply_defaults(facts, o.defaults);
        std::string why;
        slot = take_slot(area, *facts.node, why);
        if (!slot && o.work.empty()) {
            // A drop directory that takes no new directory: the node's files
            // go to a directory of this user's own under the temporary one.
            const fs::path own = private_area(drop, why);
            if (!own.empty()) {
                note("cannot make the work directory in " + drop + " (" + why + "): using " +
                     own.string());
                slot = take_slot(own, *facts.node, why);
            }
        }
        if (!slot) return fail(1, why, facts.full_name);
        system_dir = slot->dir;
        host_run::dat_settings dat;
        dat.users_name = system_dos + "USERS";
        dat.node = *facts.node;
        dat.keyboard_timeout = o.timeout.value_or(no_hang_up ? 5 : 0);
        std::vector<std::pair<std::string, std::pair<std::string, off_t>>> files;
        if (o.host == host_kind::pcboard) {
            // PCBoard's door files but no PCBOARD.DAT or USERS file: the
            // door works on the host's two files through links, so that its
            // write-back reaches the host, and on a PCBOARD.DAT and a USERS
            // file made here.
            for (const char* name : {"PCBOARD.SYS", "USERS.SYS"}) {
                const auto host_file = host_run::find_any_case(drop, name);
                const fs::path link = slot->dir / name;
                fs::remove(link, ec);
                if (!host_file || ::symlink(host_file->c_str(), link.c_str()) != 0)
                    return fail(1, "cannot link " + link.string() + " to the host's " + name,
                                facts.full_name);
            }
            const long record = facts.record.value_or(1);
            files.push_back({"USERS",
                             {host_run::users_record_for(facts.users_sys, facts.pcboard_sys, now),
                              off_t(record - 1) * 400}});
        } else {
            const host_run::door_files made = host_run::make_door_files(facts, now, dat);
            files.push_back({"PCBOARD.SYS", {made.pcboard_sys, 0}});
            files.push_back({"USERS.SYS", {made.users_sys, 0}});
            files.push_back({"USERS", {made.users, off_t(made.users_record - 1) * 400}});
        }
        files.push_back({"PCBOARD.DAT", {host_run::make_pcboard_dat(dat), 0}});
        for (const auto& [name, content] : files) {
            const std::string bad = write_file(slot->dir / name, content.first, content.second);
            if (!bad.empty()) return fail(1, "cannot write " + bad, facts.full_name);
        }
    }

    // The configuration through a drive of its own, so that its path is
    // short whatever the host's directories are called.
    std::string config = o.config;
    if (!is_dos_name(config)) {
        const fs::path c = absolute(config);
        if (!fs::is_regular_file(c, ec))
            return fail(1, "CONFIG " + c.string() + " is not a file", facts.full_name);
        ::setenv((std::string("KESTREL_DRIVE_") + config_drive).c_str(), c.parent_path().c_str(),
                 1);
        config = std::string(1, config_drive) + ":\\" + c.filename().string();
    }
    ::setenv((std::string("KESTREL_DRIVE_") + system_drive).c_str(), system_dir.c_str(), 1);
    const std::string far_end = far_end_for(o, facts);
    if (!far_end.empty() && com > 0)
        ::setenv(("KESTREL_COM" + std::to_string(com)).c_str(), far_end.c_str(), 1);
    // Its standard input and output are pipes, and the terminal it leaves
    // the door is the host's own console.
    if (o.host == host_kind::icyboard) ::setenv("KESTREL_CONSOLE", "none", 0);
    if (!facts.host_user.empty()) ::setenv("KESTREL_HOST_USER", facts.host_user.c_str(), 1);
    if (!o.outcome.empty()) ::setenv("KESTREL_OUTCOME", o.outcome.c_str(), 1);
    std::string joined;
    for (const std::string& n : run.notes) joined += "kestrel-node: " + n + "\n";
    if (!joined.empty()) ::setenv("KESTREL_NOTES", joined.c_str(), 1);

    const std::string door = door_program();
    std::vector<std::string> args = {door, config, system_dos};
    std::vector<char*> argv_door;
    for (std::string& a : args) argv_door.push_back(a.data());
    argv_door.push_back(nullptr);
    std::fflush(nullptr);
    if (door.find('/') != std::string::npos) {
        ::execv(door.c_str(), argv_door.data());
    } else {
        ::execvp(door.c_str(), argv_door.data());
    }
    const int e = errno;
    if (slot) ::close(slot->lock_fd);
    return fail(127, "cannot start the door " + door + ": " + std::strerror(e), facts.full_name);
}

int run_as_named(const char* program_name, int argc, char** argv) {
    const std::string name = fs::path(program_name).filename().string();
    if (name != "kestrel-icyboard") return -1;
    // The host runs the door's path alone, in the door's own directory,
    // where it writes the drop files and where the configuration is.
    std::vector<std::string> words = {program_name, "run", "icyboard", ".", "KESTREL.CFG"};
    for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    std::vector<char*> v;
    for (std::string& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return run_command(int(words.size()), v.data(), 2);
}

}  // namespace node_run
