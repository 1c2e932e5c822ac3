// DOS names on the host disk: drive letters mounted on host directories, both
// separators, and components matched without regard to case through a cache
// of directory listings.
#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/dos/dos_claim.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/dos_types.h"

namespace dos {

namespace {

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

std::string parent_of(const std::string& p) {
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

std::string base_of(const std::string& p) {
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Whether p is root itself or lies below it (both absolute and normal).
bool within(const std::string& root, const std::string& p) {
    if (root.empty() || p.size() < root.size() || p.compare(0, root.size(), root) != 0) {
        return false;
    }
    return root == "/" || p.size() == root.size() || p[root.size()] == '/';
}

// The part of p below root, "" for root itself.
std::string below(const std::string& root, const std::string& p) {
    if (p.size() <= root.size()) return "";
    return p.substr(root == "/" ? 1 : root.size() + 1);
}

// Collapses "//", "." and ".." of an absolute path without asking the disk.
std::string lexical_normal(std::string_view abs) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < abs.size()) {
        while (i < abs.size() && abs[i] == '/') ++i;
        std::size_t j = i;
        while (j < abs.size() && abs[j] != '/') ++j;
        std::string_view part = abs.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

// --- the layer's state -------------------------------------------------------

struct drive_mapping {
    std::string value;  // the setting the root was made from
    std::string root;   // absolute host directory, "" for no drive
    bool resolved = false;
    std::uint32_t env_version = 0;  // of the environment the value was read from
};

// The last answer of current_drive and what it was found from: every name
// look-up asks, and the answer changes only with the working directory, the
// drive chosen or the environment (or a mapping not resolved yet, whose
// directory may still appear, in which case nothing is kept).
struct drive_answer {
    bool kept = false;
    std::uint32_t env_version = 0;
    char chosen = 0;
    std::string cwd;
    char drive = 0;
};

// One host directory: its entries by upper-case name, each with its case
// variants in byte order, and the directory's modification time when read.
struct dir_listing {
    std::map<std::string, std::vector<std::string>> entries;
    // The names the listing showed as regular files (the directory's own
    // word, as read; the door's own new entries are not among them).
    std::set<std::string> regular;
    timespec mtime{};
    bool racy = false;  // read so soon after a change that a later one may share its time stamp
};

// What the name layer keeps between calls: the working directory as the
// host gave it, the drives' mappings and directories, and the listings.
struct names_state {
    // The host's working directory, asked of the host once and then kept:
    // only this layer changes it (a test that changes it behind the layer's
    // back says so through names_forget_all). Until anything has changed it,
    // or said it changed, it is the start directory, which the host gave
    // before main.
    std::string known_cwd;
    bool cwd_known = false;
    bool cwd_is_start = true;
    std::array<drive_mapping, 26> mappings;
    // Remembered current directory (host path) per drive, "" for the drive root.
    std::array<std::string, 26> drive_dirs;
    // The drive last chosen with change_drive or change_directory; 0 for none.
    char chosen_drive = 0;
    drive_answer last_drive;
    std::unordered_map<std::string, dir_listing> cache;
};
names_state host_names;

// The directory the program started in, as the host spelt it then ("" when
// it could not say): relative drive mappings are taken from there, so that a
// later change of directory does not move a drive.
const std::string& start_cwd() {
    static const std::string dir = [] {
        char* p = ::getcwd(nullptr, 0);
        if (p == nullptr) return std::string();
        std::string d = p;
        std::free(p);
        return d;
    }();
    return dir;
}
[[maybe_unused]] const bool start_dir_taken = !start_cwd().empty();

const std::string& start_dir() {
    static const std::string root = "/";
    return start_cwd().empty() ? root : start_cwd();
}

const std::string& host_cwd() {
    static const std::string none;
    if (host_names.cwd_known) return host_names.known_cwd;
    if (host_names.cwd_is_start && !start_cwd().empty()) {
        host_names.known_cwd = start_cwd();
        host_names.cwd_known = true;
        return host_names.known_cwd;
    }
    char* p = ::getcwd(nullptr, 0);
    if (p == nullptr) return none;
    host_names.known_cwd = p;
    std::free(p);
    host_names.cwd_known = true;
    return host_names.known_cwd;
}

// After a chdir: the host spells the new directory its own way (symbolic
// links resolved), so it is asked again.
void cwd_changed() {
    host_names.cwd_known = false;
    host_names.cwd_is_start = false;
}

std::string absolute_of(const std::string& p, const std::string& base) {
    if (!p.empty() && p[0] == '/') return lexical_normal(p);
    return lexical_normal(join(base, p));
}

bool is_directory(const std::string& p) {
    struct stat st;
    return no_eintr([&] { return ::stat(p.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

// --- drive mappings ---------------------------------------------------------

bool valid_letter(char l) {
    return l >= 'A' && l <= 'Z';
}

// A reference into the drive's own entry: the loops over every drive that
// each name look-up makes copy nothing.
const std::string& drive_root(char letter) {
    static const std::string none;
    if (!valid_letter(letter)) return none;
    drive_mapping& m = host_names.mappings[letter - 'A'];
    // Every name look-up asks for the drives: the settings are read again
    // only when the environment has changed.
    const std::uint32_t version = dos::environment_version();
    if (m.resolved && m.env_version == version) return m.root;
    std::string value = dos::getenv(std::string("KESTREL_DRIVE_") + letter);
    if (value.empty() && letter == 'C') value = "/";
    m.env_version = version;
    if (m.resolved && m.value == value) return m.root;
    m.value = value;
    m.resolved = false;
    if (value.empty()) {
        m.root.clear();
        m.resolved = true;
        return m.root;
    }
    m.root = absolute_of(value, start_dir());
    // The working directory comes back from the host with symbolic links
    // resolved; the mapping must be spelled the same way to be recognised.
    // The start directory came so, and so did every directory above it: a
    // root that is one of them needs no asking.
    if (within(m.root, start_dir())) {
        m.resolved = true;
    } else if (char* real = ::realpath(m.root.c_str(), nullptr)) {
        m.root = real;
        std::free(real);
        m.resolved = true;
    }
    return m.root;
}

// --- the listing cache ------------------------------------------------------

constexpr std::size_t max_cached_dirs = 256;
constexpr long racy_window_s = 2;  // covers coarse file-system time stamps (FAT: 2 seconds)

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool recent(const timespec& t) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - t.tv_sec < racy_window_s;
}

void add_variant(dir_listing& l, const std::string& name) {
    std::vector<std::string>& v = l.entries[fold(name)];
    auto at = std::lower_bound(v.begin(), v.end(), name);
    if (at == v.end() || *at != name) v.insert(at, name);
}

bool read_listing(const std::string& dir, dir_listing& out) {
    // The claimed directory (the node's) is held open already.
    bool rewind = false;
    const int claimed = claimed_directory(dir, rewind);
    int fd = claimed;
    if (fd >= 0 && rewind && ::lseek(fd, 0, SEEK_SET) != 0) fd = -1;
    if (fd < 0) {
        fd = no_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    }
    if (fd < 0) return false;
    const auto done = [&] {
        if (fd != claimed) ::close(fd);
    };
    struct stat st;
    // The time is taken before the entries: a change made while they are read
    // then shows as a newer time at the next miss.
    if (no_eintr([&] { return ::fstat(fd, &st); }) != 0) {
        done();
        return false;
    }
    // The entries straight from the descriptor: a directory stream would
    // fstat and fcntl the descriptor once more.
    out.entries.clear();
    out.regular.clear();
    alignas(dirent64) char buf[16384];
    for (;;) {
        const ssize_t n = no_eintr([&] { return ::getdents64(fd, buf, sizeof buf); });
        if (n < 0) {
            done();
            return false;
        }
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            add_variant(out, std::string(name));
            if (e->d_type == DT_REG) out.regular.insert(std::string(name));
        }
    }
    done();
    out.mtime = st.st_mtim;
    out.racy = recent(st.st_mtim);
    return true;
}

bool match(const dir_listing& l, std::string_view name, std::string& actual) {
    auto it = l.entries.find(fold(name));
    if (it == l.entries.end() || it->second.empty()) return false;
    const std::vector<std::string>& v = it->second;
    auto exact = std::find(v.begin(), v.end(), name);
    actual = exact != v.end() ? *exact : v.front();
    return true;
}

enum class lookup { found, missing, no_directory };

// A directory that cannot be listed (search permission only) still allows
// the exact spelling; a path that is no directory has no entries at all.
lookup exact_lookup(const std::string& dir, std::string_view name, std::string& actual) {
    if (!is_directory(dir)) return lookup::no_directory;
    struct stat st;
    std::string p = join(dir, name);
    if (no_eintr([&] { return ::lstat(p.c_str(), &st); }) != 0) return lookup::missing;
    actual = std::string(name);
    return lookup::found;
}

// The cached listing of dir, read again when the directory changed since
// (checked by one stat) or when forced; nullptr when it cannot be read.
dir_listing* listing(const std::string& dir, bool revalidate, bool* fresh) {
    if (fresh) *fresh = false;
    auto it = host_names.cache.find(dir);
    if (it == host_names.cache.end()) {
        if (host_names.cache.size() >= max_cached_dirs) host_names.cache.clear();
        dir_listing l;
        if (!read_listing(dir, l)) return nullptr;
        if (fresh) *fresh = true;
        return &host_names.cache.emplace(dir, std::move(l)).first->second;
    }
    if (!revalidate) return &it->second;
    struct stat st;
    if (no_eintr([&] { return ::stat(dir.c_str(), &st); }) != 0) {
        host_names.cache.erase(it);
        return nullptr;
    }
    if (same_time(st.st_mtim, it->second.mtime) && !it->second.racy) return &it->second;
    if (!read_listing(dir, it->second)) {
        host_names.cache.erase(it);
        return nullptr;
    }
    if (fresh) *fresh = true;
    return &it->second;
}

// The host spelling of one component in dir.
lookup find_entry(const std::string& dir, std::string_view name, std::string& actual) {
    bool fresh = false;
    dir_listing* l = listing(dir, false, &fresh);
    if (l == nullptr) return exact_lookup(dir, name, actual);
    if (match(*l, name, actual)) return lookup::found;
    if (fresh) return lookup::missing;
    // A miss: another program may have made the entry since the listing was read.
    l = listing(dir, true, &fresh);
    if (l == nullptr) return exact_lookup(dir, name, actual);
    return fresh && match(*l, name, actual) ? lookup::found : lookup::missing;
}

// The directory a name without a leading separator starts from.
struct start_point {
    std::string dir;
    std::string floor;  // ".." stops here
};

bool start_of(char drive, bool from_root, bool current, start_point& sp) {
    std::string root = drive_root(drive);
    if (root.empty()) return false;
    sp.floor = root;
    if (from_root) {
        sp.dir = root;
        return true;
    }
    if (current) {
        std::string cwd = host_cwd();
        if (cwd.empty()) {
            sp.dir = root;
        } else {
            sp.dir = cwd;
            if (!within(root, cwd)) sp.floor = "/";
        }
        return true;
    }
    const std::string& remembered = host_names.drive_dirs[drive - 'A'];
    sp.dir = (!remembered.empty() && within(root, remembered)) ? remembered : root;
    return true;
}

}  // namespace

std::string_view name_last_component(std::string_view dos_name) {
    std::size_t cut = dos_name.find_last_of("\\/");
    if (cut != std::string_view::npos) return dos_name.substr(cut + 1);
    if (dos_name.size() >= 2 && dos_name[1] == ':') return dos_name.substr(2);
    return dos_name;
}

bool same_dos_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

char name_drive(std::string_view dos_name) {
    if (dos_name.size() >= 2 && dos_name[1] == ':') return ascii_upper(dos_name[0]);
    return current_drive();
}

namespace {

// map_name, or with at_hand set the same through the listings already read
// only: from the first directory without one the components are taken as
// spelt, and *spelt says so.
host_path map_components(std::string_view dos_name, bool* spelt) {
    host_path r;
    if (dos_name.empty()) {
        r.error = err_path_not_found;
        return r;
    }
    for (char c : dos_name) {
        if (static_cast<unsigned char>(c) < 0x20) {
            r.error = err_path_not_found;
            return r;
        }
    }
    std::string_view rest = dos_name;
    char drive = current_drive();
    bool current = true;
    if (dos_name.size() >= 2 && dos_name[1] == ':') {
        char named = ascii_upper(dos_name[0]);
        rest = dos_name.substr(2);
        if (!valid_letter(named)) {
            r.error = err_invalid_drive;
            return r;
        }
        current = named == drive;
        drive = named;
    }
    start_point sp;
    if (rest.data() == dos_name.data() && !rest.empty() && rest.front() == '/') {
        // A name that starts with a slash and names no drive is a host path,
        // as the sysop typed it on the Linux side, whatever the current
        // drive is mapped to.
        sp.dir = sp.floor = "/";
    } else if (!start_of(drive, !rest.empty() && is_sep(rest.front()), current, sp)) {
        r.error = err_invalid_drive;
        return r;
    }

    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < rest.size();) {
        while (i < rest.size() && is_sep(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !is_sep(rest[j])) ++j;
        if (j > i) parts.push_back(rest.substr(i, j - i));
        i = j;
    }

    std::string cur = sp.dir;
    r.exists = true;  // the starting directory, when nothing follows it
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::string_view part = parts[k];
        bool last = k + 1 == parts.size();
        if (part == ".") continue;
        if (part == "..") {
            if (cur == sp.floor) {
                r.error = err_path_not_found;
                r.exists = false;
                return r;
            }
            cur = parent_of(cur);
            continue;
        }
        if (spelt != nullptr && (*spelt || host_names.cache.find(cur) == host_names.cache.end())) {
            *spelt = true;
            cur = join(cur, part);
            continue;
        }
        std::string actual;
        lookup found = find_entry(cur, part, actual);
        if (found == lookup::found) {
            cur = join(cur, actual);
        } else if (found == lookup::missing && last) {
            cur = join(cur, part);
            r.exists = false;
        } else {
            r.error = err_path_not_found;
            r.exists = false;
            return r;
        }
    }
    r.path = cur;
    return r;
}

}  // namespace

host_path map_name(std::string_view dos_name) {
    return map_components(dos_name, nullptr);
}

host_path map_name_at_hand(std::string_view dos_name, bool& spelt) {
    spelt = false;
    host_path r = map_components(dos_name, &spelt);
    if (spelt) r.exists = false;
    return r;
}

bool names_listing(const std::string& host_dir, std::vector<std::string>& names) {
    names.clear();
    dir_listing* l = listing(host_dir, true, nullptr);
    if (l == nullptr) return false;
    for (const auto& [key, variants] : l->entries) {
        names.insert(names.end(), variants.begin(), variants.end());
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool names_cached_entry(const std::string& host_dir, std::string_view name) {
    const dir_listing* l = listing(host_dir, false, nullptr);
    std::string actual;
    return l != nullptr && match(*l, name, actual);
}

void names_entry_added(const std::string& host_path) {
    std::string p = absolute_of(host_path, host_cwd());
    auto it = host_names.cache.find(parent_of(p));
    if (it == host_names.cache.end()) return;
    add_variant(it->second, base_of(p));
    it->second.regular.erase(base_of(p));
}

void names_entry_removed(const std::string& host_path) {
    std::string p = absolute_of(host_path, host_cwd());
    std::string name = base_of(p);
    auto it = host_names.cache.find(parent_of(p));
    if (it != host_names.cache.end()) {
        it->second.regular.erase(name);
        auto e = it->second.entries.find(fold(name));
        if (e != it->second.entries.end()) {
            std::erase(e->second, name);
            if (e->second.empty()) it->second.entries.erase(e);
        }
    }
    // A directory that went away takes its own listings (and those below) with it.
    std::erase_if(host_names.cache, [&](const auto& entry) { return within(p, entry.first); });
}

bool names_listed_as_file(const std::string& host_path) {
    const auto it = host_names.cache.find(parent_of(host_path));
    return it != host_names.cache.end() && it->second.regular.count(base_of(host_path)) != 0;
}

void names_forget_all() {
    host_names.cache.clear();
    cwd_changed();
}

void reset_names() {
    host_names = {};
    // A machine switched on again (a test's) may find the working directory
    // moved since the program started: it is asked of the host.
    host_names.cwd_is_start = false;
}

char current_drive() {
    const std::string& cwd = host_cwd();
    const std::uint32_t version = dos::environment_version();
    if (host_names.last_drive.kept && host_names.last_drive.env_version == version &&
        host_names.last_drive.chosen == host_names.chosen_drive &&
        host_names.last_drive.cwd == cwd) {
        return host_names.last_drive.drive;
    }
    char drive = 0;
    bool all_resolved = true;
    if (valid_letter(host_names.chosen_drive) && within(drive_root(host_names.chosen_drive), cwd)) {
        drive = host_names.chosen_drive;
        all_resolved = host_names.mappings[host_names.chosen_drive - 'A'].resolved;
    }
    if (drive == 0) {
        std::size_t best_len = 0;
        for (char l = 'A'; l <= 'Z'; ++l) {
            const std::string& root = drive_root(l);
            all_resolved = all_resolved && host_names.mappings[l - 'A'].resolved;
            if (within(root, cwd) && root.size() > best_len) {
                drive = l;
                best_len = root.size();
            }
        }
        if (drive == 0) drive = 'C';
    }
    host_names.last_drive = {all_resolved, version, host_names.chosen_drive, cwd, drive};
    return drive;
}

std::string current_directory() {
    char d = current_drive();
    std::string root = drive_root(d);
    std::string cwd = host_cwd();
    std::string out{d, ':', '\\'};
    if (!within(root, cwd)) return out;
    std::string rel = below(root, cwd);
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return out + rel;
}

std::uint16_t change_directory(std::string_view dos_name) {
    host_path m = map_name(dos_name);
    if (m.error != 0) return m.error;
    if (!m.exists || !is_directory(m.path)) return err_path_not_found;
    char d = name_drive(dos_name);
    if (d != current_drive()) {
        host_names.drive_dirs[d - 'A'] = m.path;
        return 0;
    }
    const int changed = no_eintr([&] { return ::chdir(m.path.c_str()); });
    cwd_changed();
    if (changed != 0) {
        std::uint16_t e = dos_error_from_host(errno);
        return e == err_file_not_found ? std::uint16_t(err_path_not_found) : e;
    }
    // A directory that another drive's mapping also holds stays on this drive.
    host_names.chosen_drive = d;
    return 0;
}

std::uint16_t change_drive(char letter) {
    char l = ascii_upper(letter);
    std::string root = drive_root(l);
    if (root.empty()) return err_invalid_drive;
    char cur = current_drive();
    if (l == cur) {
        host_names.chosen_drive = l;
        return 0;
    }
    std::string cwd = host_cwd();
    if (!cwd.empty()) host_names.drive_dirs[cur - 'A'] = cwd;
    std::string target = host_names.drive_dirs[l - 'A'];
    if (target.empty() || !within(root, target) || !is_directory(target)) target = root;
    const bool moved = no_eintr([&] { return ::chdir(target.c_str()); }) == 0 ||
                       (target != root && no_eintr([&] { return ::chdir(root.c_str()); }) == 0);
    cwd_changed();
    if (!moved) return err_invalid_drive;
    host_names.chosen_drive = l;
    return 0;
}

std::string drive_host_root(char letter) {
    return drive_root(ascii_upper(letter));
}

std::string dos_name_for(const std::string& host_path) {
    if (host_path.empty()) return "";
    std::string p = absolute_of(host_path, host_cwd());
    char cur = current_drive();
    char best = 0;
    std::size_t best_len = 0;
    for (char l = 'A'; l <= 'Z'; ++l) {
        const std::string& root = drive_root(l);
        if (!within(root, p)) continue;
        if (root.size() > best_len || (root.size() == best_len && l == cur)) {
            best = l;
            best_len = root.size();
        }
    }
    if (!best) return "";
    std::string rel = below(drive_root(best), p);
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return std::string{best, ':', '\\'} + rel;
}

}  // namespace dos
