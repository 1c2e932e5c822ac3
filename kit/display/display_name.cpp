#include "kit/display/display_name.h"

#include <algorithm>
#include <string>

#include "kit/door/door_state.h"
#include "kit/output/output.h"
#include "kit/support/dos_layer.h"

namespace {

// A display name taken apart as DOS holds it.
struct name_parts {
    std::string dir;   // up to and including the last separator
    std::string file;  // at most 8 characters
    std::string ext;   // at most 4, the "." included
};

name_parts split_name(std::string_view full) {
    name_parts p;
    const std::size_t sep = full.find_last_of("\\/:");
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    p.dir = full.substr(0, start);
    std::string_view rest = full.substr(start);
    const std::size_t dot = rest.find('.');
    p.file = rest.substr(0, std::min<std::size_t>(dot, 8));
    if (dot != std::string_view::npos) p.ext = rest.substr(dot, 4);
    return p;
}

pstring<50> join(const name_parts& p) {
    return pstring<50>(p.dir + p.file + p.ext);
}

void add(display_variants& v, const pstring<50>& name) {
    for (std::size_t i = 0; i < v.count; ++i) {
        if (v.names[i] == name) return;
    }
    if (v.count < display_variants::max) v.names[v.count++] = name;
}

}  // namespace

pstring<4> level_digits(std::int16_t level) {
    std::string digits = std::to_string(level);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return pstring<4>(digits);
}

pstring<50> display_name_form(std::string_view name, std::string_view suffix) {
    return join(split_name(std::string(name) + std::string(suffix)));
}

display_variants display_name_variants(std::string_view name, bool ansi, std::string_view language,
                                       std::int16_t level) {
    const std::string g_language = "G" + std::string(language);
    const std::string_view suffixes[] = {g_language, "G", language, ""};
    const pstring<4> digits = level_digits(level);
    display_variants v;
    for (std::size_t i = ansi ? 0 : 2; i < 4; ++i) {
        const std::string_view suffix = suffixes[i];
        const name_parts plain = split_name(std::string(name) + std::string(suffix));
        // With a "G" suffix the G sits in the file name, so the sysop's own
        // name must still be longer than three characters.
        const std::size_t longer_than = !suffix.empty() && suffix[0] == 'G' ? 4 : 3;
        if (plain.file.size() > longer_than && static_cast<unsigned char>(plain.file[2]) > '9') {
            name_parts level_form = plain;
            level_form.file = (std::string(digits.view()) + plain.file.substr(3)).substr(0, 8);
            add(v, join(level_form));
        }
        add(v, join(plain));
    }
    return v;
}

pstring<50> resolve_display_name(std::string_view name) {
    const pstring<50> cut(name);
    // An empty name would otherwise find a file called G.
    if (cut.empty()) return {};
    const display_variants v =
        display_name_variants(cut, output.ansi_mode, door.caller_language, door.security_level);
    for (std::size_t i = 0; i < v.count; ++i) {
        if (dos_exists(v.names[i])) return v.names[i];
    }
    return {};
}
