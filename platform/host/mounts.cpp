/*
 * Turns text from /proc into a verdict on whether a glusterfs client caches what other machines
 * append. mount_caches_appends gathers the input: it resolves the path, lets mount_holding choose
 * the mountinfo line, and for a glusterfs mount collects the translator names and the client's
 * command line. gluster_append_caching then judges that text without touching the system, and an
 * empty string means no reason was found. network_fs_type stands apart and looks only at a statfs
 * number. No state is kept between calls.
 */
#include "platform/host/mounts.h"

#include <dirent.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace host {

namespace {

// mountinfo writes a blank, a tab, a newline and a backslash in a field as
// three octal digits after a backslash.
std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash; a shorter or non-octal tail is copied as it
        // stands. For \040 the digits give 0<<6 | 4<<3 | 0 = 32, a blank. Skipping the digits
        // keeps a decoded backslash from starting another escape: \134040 becomes the text \040.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view d = field.substr(i + 1, 3);
            if (d.size() == 3 &&
                std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(((d[0] - '0') << 6) | ((d[1] - '0') << 3) | (d[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        // find gives npos for the last field, so the end is clamped to the line's length.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// Whether dir is path or one of its parents.
bool holds(std::string_view dir, std::string_view path) {
    // The root needs its own case: its slash is already the last character, so the test below
    // would look for a second one and refuse /srv.
    if (dir == "/") return !path.empty() && path.front() == '/';
    if (path.compare(0, dir.size(), dir) != 0) return false;
    // The prefix must end at a path boundary: /mnt/bbs holds /mnt/bbs/log but not /mnt/bbs2, where
    // the character at index 8 is 2.
    return path.size() == dir.size() || path[dir.size()] == '/';
}

// A file that cannot be opened, such as the cmdline of a process that has just ended, reads as an
// empty string.
std::string read_all(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The value the client was given for a time-out, or its default.
std::string timeout_of(const std::vector<std::string_view>& args, std::string_view name,
                       std::string_view fallback) {
    const std::string flag = "--" + std::string(name);
    std::string value(fallback);
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Both spellings are taken, "--name value" and "--name=value". The loop runs to the end,
        // so the last one given wins.
        if (args[i] == flag && i + 1 < args.size()) {
            value = std::string(args[i + 1]);
        } else if (args[i].size() > flag.size() && args[i].compare(0, flag.size(), flag) == 0 &&
                   args[i][flag.size()] == '=') {
            value = std::string(args[i].substr(flag.size() + 1));
        }
    }
    return value;
}

// Compares text, not a number: "0" and "0.0" are zero, while an empty or unfamiliar value is not
// and so counts as caching.
bool zero(std::string_view value) {
    return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
}

// The FUSE client serving the mount point: a glusterfs process whose last
// argument it is. Its arguments, NUL-separated; empty when none is seen.
std::string gluster_client_of(const std::string& point) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    std::string found;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::string args = read_all(std::string("/proc/") + e->d_name + "/cmdline");
        if (args.empty()) continue;
        // Built from c_str, the view stops at the first NUL and so covers the program name alone.
        const std::string_view program(args.c_str());
        // Without a slash rfind gives npos, and adding 1 wraps to 0: the whole name is kept.
        const std::string_view base =
            program.substr(std::min(program.rfind('/') + 1, program.size()));
        if (base != "glusterfs") continue;
        std::string_view rest(args);
        while (!rest.empty() && rest.back() == '\0') rest.remove_suffix(1);
        // The closing NULs are off by now, so what follows the last remaining one is the final
        // argument.
        const std::size_t last = rest.rfind('\0');
        if (last != std::string_view::npos && rest.substr(last + 1) == point) {
            found = args;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::optional<mount_entry> mount_holding(std::string_view mountinfo, std::string_view path) {
    std::optional<mount_entry> best;
    std::size_t at = 0;
    while (at < mountinfo.size()) {
        const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        const std::vector<std::string_view> f = fields_of(mountinfo.substr(at, end - at));
        // Moves on before the checks, since each continue below must still reach the next line.
        at = end + 1;
        // ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // The dash is searched for because the number of optional fields varies. It must leave the
        // six fixed fields before it and a type and source after it; the super options may be
        // absent.
        if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
        mount_entry m{unescape(f[4]), unescape(*(dash + 1)), unescape(*(dash + 2)),
                      std::string(f[5])};
        if (dash + 3 < f.end()) m.options += "," + std::string(*(dash + 3));
        if (!holds(m.point, path)) continue;
        // All candidates are prefixes of one path, so the longest is the deepest. On equal length
        // the later line replaces the earlier.
        if (!best || m.point.size() >= best->point.size()) best = std::move(m);
    }
    return best;
}

std::string gluster_append_caching(const mount_entry& mount, std::string_view client_args,
                                   const std::vector<std::string>& translators) {
    if (mount.type != "fuse.glusterfs" && mount.type != "glusterfs") return {};
    std::vector<std::string> why;
    // Without a command line the time-outs are unknown, and the defaults below must not be
    // reported as if they had been seen.
    if (!client_args.empty()) {
        std::vector<std::string_view> args;
        std::size_t at = 0;
        while (at < client_args.size()) {
            const std::size_t end = std::min(client_args.find('\0', at), client_args.size());
            args.push_back(client_args.substr(at, end - at));
            at = end + 1;
        }
        constexpr std::array<std::pair<std::string_view, std::string_view>, 3> timeouts{
            {{"attribute-timeout", "1"}, {"entry-timeout", "1"}, {"negative-timeout", "0"}}};
        for (const auto& [name, fallback] : timeouts) {
            const std::string v = timeout_of(args, name, fallback);
            if (!zero(v)) why.push_back(std::string(name) + "=" + v);
        }
    }
    // The client's caching translators, by the ends of their names
    // (VOLUME-write-behind); stat-prefetch is md-cache, flush-behind a part
    // of write-behind.
    constexpr std::array<std::string_view, 7> caching{"write-behind", "md-cache",   "quick-read",
                                                      "io-cache",     "read-ahead", "open-behind",
                                                      "readdir-ahead"};
    for (const std::string& t : translators) {
        for (std::string_view c : caching) {
            // The name must be longer than the suffix, which keeps the index of the dash in range.
            // In bbs-write-behind (16 characters, suffix 12) the dash is at index 3; a bare
            // write-behind does not match.
            if (t.size() > c.size() && t.compare(t.size() - c.size(), c.size(), c) == 0 &&
                t[t.size() - c.size() - 1] == '-') {
                why.push_back(std::string(c));
            }
        }
    }
    if (why.empty()) return {};
    std::string text = "a glusterfs mount (" + mount.point + ") whose client caches:";
    for (std::size_t i = 0; i < why.size(); ++i) text += (i == 0 ? " " : ", ") + why[i];
    return text;
}

bool network_fs_type(long f_type) {
    constexpr std::array<unsigned long, 14> types{
        0x6969,      // NFS
        0x65735546,  // FUSE (GlusterFS, sshfs, ...)
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x517B,      // SMB
        0x564C,      // NCP
        0x00C36400,  // Ceph
        0x5346414F,  // AFS
        0x6B414653,  // kAFS
        0x01021997,  // 9P
        0x7461636F,  // OCFS2
        0x01161970,  // GFS2
        0x47504653,  // GPFS
        0x0BD00BD0,  // Lustre
    };
    // Where f_type is a signed 32-bit value, 0xFF534D42 arrives sign-extended; the mask brings it
    // back to the form in the table.
    const unsigned long t = static_cast<unsigned long>(f_type) & 0xFFFFFFFFUL;
    return std::find(types.begin(), types.end(), t) != types.end();
}

std::string mount_caches_appends(const std::string& path) {
    // The nearest existing directory on the way, its links followed: the
    // mount points are real paths.
    std::string at = path;
    char* real = nullptr;
    // Cuts one component per failure: for /srv/bbs/new/log with only /srv/bbs present, two cuts
    // lead to a path that resolves. realpath allocates its result, which is freed once copied.
    while (!at.empty() && (real = ::realpath(at.c_str(), nullptr)) == nullptr) {
        const std::size_t slash = at.rfind('/');
        at = slash == 0 || slash == std::string::npos ? std::string("/") : at.substr(0, slash);
        // The root needs no resolving; real stays null and the path itself is used.
        if (at == "/") break;
    }
    const std::string where = real != nullptr ? std::string(real) : at;
    std::free(real);
    const std::optional<mount_entry> m = mount_holding(read_all("/proc/self/mountinfo"), where);
    // Tested here as well, so that other mounts cost no walk through the processes.
    if (!m || (m->type != "fuse.glusterfs" && m->type != "glusterfs")) return {};
    std::vector<std::string> translators;
    // If the directory cannot be opened the list stays empty and the time-outs alone decide. The
    // entries "." and ".." match no translator name.
    if (DIR* d = ::opendir((m->point + "/.meta/graphs/active").c_str())) {
        while (const dirent* e = ::readdir(d)) translators.emplace_back(e->d_name);
        ::closedir(d);
    }
    return gluster_append_caching(*m, gluster_client_of(m->point), translators);
}

}  // namespace host
