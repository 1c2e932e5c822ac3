// Which variant of a display file a caller gets. A sysop may keep a file in
// an ANSI graphics form (a "G" after the name), in a language form (the
// caller's language extension after it) and in a form for one security level
// (the level's three digits in place of the name's first three characters).
// The forms are tried in a fixed order and the first one that exists is shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rt/pstring.h"

// The names tried for one display name, in the order they are tried.
struct display_variants {
    static constexpr std::size_t max = 8;
    std::array<pstring<50>, max> names;
    std::size_t count = 0;
};

// The caller's level as the display names carry it: decimal, padded on the
// left with "0" to three characters (10 gives "010").
pstring<4> level_digits(std::int16_t level);

// name + suffix as DOS keeps it: the directory (up to the last "\", "/" or
// ":"), at most 8 characters of file name and at most 4 of extension (the
// "." included); whatever these limits cut is lost.
pstring<50> display_name_form(std::string_view name, std::string_view suffix);

// The decision itself, without the disk: for each suffix ("G" + language
// and "G" only with ANSI, then language, then none), the security-level form
// and then the plain form. A file name of 3 characters or less (4 or less
// when the suffix starts with "G", which is then part of it) or with a digit
// or other character up to "9" in third place has no level form. A name that
// comes up a second time (the two "G" suffixes without a language) is not
// listed again.
display_variants display_name_variants(std::string_view name, bool ansi, std::string_view language,
                                       std::int16_t level);

// The first variant of name (cut to 50) that exists for this caller
// (ansi_mode, caller_language, security_level), or an empty name.
pstring<50> resolve_display_name(std::string_view name);
