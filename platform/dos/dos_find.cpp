// DOS directory entries on the host disk: a file's attributes (4300h) and
// the directory search (4Eh/4Fh) with DOS's 8.3 wildcard matching.
#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_find.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_faults.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_names.h"

namespace dos {

namespace {

bool is_dot_entry(std::string_view n) {
    return n == "." || n == "..";
}

// Attributes a DOS directory entry would carry for a host file: names with a
// leading dot are hidden (as file servers show them to DOS clients), files
// without write permission read-only, every file has its archive bit.
std::uint8_t host_attributes(const struct stat& st, std::string_view name) {
    std::uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) {
        a |= attr_directory;
    } else {
        a |= attr_archive;
        if ((st.st_mode & 0222) == 0) a |= attr_read_only;
    }
    if (!name.empty() && name[0] == '.' && !is_dot_entry(name)) a |= attr_hidden;
    return a;
}

}  // namespace

result get_attributes(std::string_view name) {
    result r;
    if (take_injected_error(service::attributes, r)) return r;
    if (has_wildcards(name_last_component(name))) return result::error(err_file_not_found);
    for (int attempt = 0;; ++attempt) {
        host_path m = map_name(name);
        if (m.error != 0) return result::error(m.error);
        if (!m.exists) return result::error(err_file_not_found);
        struct stat st;
        if (no_eintr([&] { return ::stat(m.path.c_str(), &st); }) != 0) {
            if (errno == ENOENT && attempt == 0) {
                names_forget_all();
                continue;
            }
            return result::error(dos_error_from_host(errno));
        }
        std::size_t slash = m.path.rfind('/');
        return result::ok(host_attributes(st, m.path.substr(slash + 1)));
    }
}

namespace {

// --- directory search -------------------------------------------------------

// A name as the 11 characters of a DOS directory entry: 8 of name and 3 of
// extension, upper case, blank-filled. A host name that is no 8.3 name is
// split at its last dot and cut to 8 and 3; "." and ".." stay as they are.
using fcb_name = std::array<char, 11>;

struct short_name {
    std::string base, ext;
};

short_name short_form(std::string_view n) {
    if (is_dot_entry(n)) return {std::string(n), ""};
    std::size_t dot = n.rfind('.');
    std::string_view base = dot == std::string_view::npos ? n : n.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? "" : n.substr(dot + 1);
    short_name s{std::string(base.substr(0, 8)), std::string(ext.substr(0, 3))};
    for (char& c : s.base) c = ascii_upper(c);
    for (char& c : s.ext) c = ascii_upper(c);
    return s;
}

fcb_name entry_fcb(const short_name& s) {
    fcb_name out;
    out.fill(' ');
    for (std::size_t i = 0; i < s.base.size() && i < 8; ++i) out[i] = s.base[i];
    for (std::size_t i = 0; i < s.ext.size() && i < 3; ++i) out[8 + i] = s.ext[i];
    return out;
}

// A search pattern as DOS parses it into a directory entry: up to the first
// dot the name (cut to 8), then the extension (cut to 3); '*' fills the rest
// of its field with '?', and what follows it in that field is ignored.
fcb_name pattern_fcb(std::string_view p) {
    fcb_name out;
    out.fill(' ');
    std::size_t i = 0;
    auto field = [&](std::size_t from, std::size_t to) {
        std::size_t k = from;
        for (; i < p.size() && p[i] != '.'; ++i) {
            if (k >= to) continue;
            if (p[i] == '*') {
                while (k < to) out[k++] = '?';
            } else {
                out[k++] = ascii_upper(p[i]);
            }
        }
    };
    field(0, 8);
    if (i < p.size()) {
        ++i;
        field(8, 11);
    }
    return out;
}

bool fcb_match(const fcb_name& pattern, const fcb_name& name) {
    for (std::size_t i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

// DOS packed time and date; times before 1980 show as 1-1-1980 00:00.
void pack_time(time_t t, find_data& d) {
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        d.time = 0;
        d.date = (1 << 5) | 1;
        return;
    }
    if (tm.tm_year > 207) {
        d.time = std::uint16_t((23 << 11) | (59 << 5) | 29);
        d.date = std::uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    d.time = std::uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    d.date = std::uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

bool make_entry(const std::string& path, std::string_view name, std::uint8_t allowed,
                find_data& d) {
    struct stat st;
    if (no_eintr([&] { return ::stat(path.c_str(), &st); }) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    std::uint8_t a = host_attributes(st, name);
    // Normal files are always found; hidden, system and directory entries
    // only when the search asks for them.
    if (a & (attr_hidden | attr_system | attr_directory) & ~allowed) return false;
    d = find_data{};
    d.attribute = a;
    pack_time(st.st_mtim.tv_sec, d);
    d.size = S_ISDIR(st.st_mode)         ? 0
             : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                         : std::uint32_t(st.st_size);
    short_name s = short_form(name);
    std::string shown = s.ext.empty() ? s.base : s.base + "." + s.ext;
    std::snprintf(d.name, sizeof d.name, "%s", shown.c_str());
    return true;
}

struct search {
    std::vector<find_data> found;
    std::size_t next = 0;
};
constexpr std::size_t max_searches = 32;  // DOS kept none at all: the oldest unfinished goes
// The directory searches in progress (find first, then find next) by the
// number each was given, and the last number given.
struct find_state {
    std::map<std::uint32_t, search> searches;
    std::uint32_t last_search_id = 0;
};
find_state finds;

std::string parent_dir(const std::string& p) {
    std::size_t slash = p.rfind('/');
    return (slash == std::string::npos || slash == 0) ? "/" : p.substr(0, slash);
}

}  // namespace

result find_first(std::string_view pattern, std::uint16_t attributes, find_data& data) {
    result r;
    if (take_injected_error(service::find, r)) return r;
    std::string_view last = name_last_component(pattern);
    std::string dir_name(pattern.substr(0, pattern.size() - last.size()));
    if (dir_name.empty() || dir_name.back() == ':') dir_name += '.';
    host_path m = map_name(dir_name);
    if (m.error != 0) return result::error(m.error);
    struct stat st;
    if (!m.exists || no_eintr([&] { return ::stat(m.path.c_str(), &st); }) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return result::error(err_path_not_found);
    }
    if (last.empty()) return result::error(err_path_not_found);
    for (char c : last) {
        if (static_cast<unsigned char>(c) < 0x20) return result::error(err_path_not_found);
    }
    // Only the volume label asked for: this disk has none.
    if (attributes == attr_volume) return result::error(err_file_not_found);

    std::uint8_t allowed = attributes & (attr_hidden | attr_system | attr_directory);
    std::vector<find_data> found;
    find_data d;
    char drive = name_drive(dir_name);
    bool root = m.path == drive_host_root(drive);
    fcb_name pat = pattern_fcb(last);
    bool wild = has_wildcards(last);

    if (!root && (allowed & attr_directory)) {
        for (std::string_view dot : {".", ".."}) {
            bool wanted = wild ? fcb_match(pat, entry_fcb(short_form(dot))) : last == dot;
            std::string path = dot == "." ? m.path : parent_dir(m.path);
            if (wanted && make_entry(path, dot, allowed, d)) found.push_back(d);
        }
    }
    std::vector<std::string> names;
    if (!names_listing(m.path, names)) return result::error(err_path_not_found);
    // Entries come in the order a DOS user would list them: by their upper-case names.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                                return static_cast<unsigned char>(ascii_upper(x)) <
                                                       static_cast<unsigned char>(ascii_upper(y));
                                            });
    });
    // A name without wildcards is first looked for whole (exact spelling
    // first), so that a host name longer than 8.3 is found as itself.
    const std::string* whole = nullptr;
    if (!wild && !is_dot_entry(last)) {
        for (const std::string& n : names) {
            if (n == last) {
                whole = &n;
                break;
            }
            if (whole == nullptr && same_dos_name(n, last)) whole = &n;
        }
    }
    if (whole != nullptr) {
        if (make_entry(join(m.path, *whole), *whole, allowed, d)) found.push_back(d);
    } else if (!is_dot_entry(last)) {
        for (const std::string& n : names) {
            if (!fcb_match(pat, entry_fcb(short_form(n)))) continue;
            if (make_entry(join(m.path, n), n, allowed, d)) found.push_back(d);
        }
    }
    if (found.empty()) return result::error(err_file_not_found);

    data = found.front();
    data.search_id = 0;
    if (found.size() > 1) {
        if (finds.searches.size() >= max_searches) finds.searches.erase(finds.searches.begin());
        if (++finds.last_search_id == 0) finds.last_search_id = 1;
        finds.searches[finds.last_search_id] = search{std::move(found), 1};
        data.search_id = finds.last_search_id;
    }
    return result::ok(0);
}

result find_next(find_data& data) {
    result r;
    if (take_injected_error(service::find, r)) return r;
    auto it = finds.searches.find(data.search_id);
    if (data.search_id == 0 || it == finds.searches.end()) return result::error(err_no_more_files);
    search& s = it->second;
    std::uint32_t id = data.search_id;
    data = s.found[s.next++];
    data.search_id = id;
    // After the last entry the search is gone, and the next call reports the end.
    if (s.next >= s.found.size()) finds.searches.erase(it);
    return result::ok(0);
}

void forget_searches() {
    // The numbers go on from where they were: a search record a caller kept
    // from before finds nothing rather than a newer search.
    const std::uint32_t last = finds.last_search_id;
    finds = {};
    finds.last_search_id = last;
}

}  // namespace dos
