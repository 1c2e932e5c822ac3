/*
 * Turns what a bulletin-board host leaves on disk about its caller into one caller_facts, and
 * turns those facts into the PCBoard files a door reads. read_drop picks the reader for the host's
 * kind; a reader leaves a field unset when the host gives no usable value. apply_defaults then
 * fills the gaps, and make_door_files builds the four outputs in memory, so the calls belong in
 * that order. Trouble travels inside the facts: a non-empty error means they can't be used, while
 * notes record a problem that was worked around.
 */
#include "tools/host_drop.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kit/pcbfiles/le_types.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/reals.h"
#include "platform/dos/dos_system.h"

namespace host_run {

namespace {

// One row ties a kind to its command word. host_named lower-cases what it is given before
// comparing, so a word with a capital in it would never match.
struct host_entry {
    host_kind kind;
    const char* word;
};
constexpr host_entry hosts[] = {
    {host_kind::pcboard, "pcboard"}, {host_kind::synchronet, "synchronet"},
    {host_kind::wwiv, "wwiv"},       {host_kind::icyboard, "icyboard"},
    {host_kind::door32, "door32"},   {host_kind::doorsys, "doorsys"},
};

// Drop files are small; anything past this is not one.
constexpr std::uintmax_t largest_drop_file = 64 * 1024;

// The cast matters: tolower on a negative char, such as an accented letter in a DOS code page, is
// undefined behaviour.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// With needed set, a missing or unreadable file puts its reason in f.error, unless an earlier
// reason is there already: the first failure is the one reported. Without it the caller just gets
// nullopt and decides what the absence means.
std::optional<std::string> read_drop_file(const std::string& dir, std::string_view name,
                                          caller_facts& f, bool needed) {
    const auto p = find_any_case(dir, name);
    if (!p) {
        if (needed && f.error.empty()) f.error = "no " + std::string(name) + " in " + dir;
        return std::nullopt;
    }
    std::string why;
    auto bytes = read_small_file(*p, why);
    if (!bytes && needed && f.error.empty()) f.error = why;
    return bytes;
}

// A fixed text field of a host's record: NUL or blank padding removed, NULs
// inside read as the end of the text.
std::string field_string(const char* p, std::size_t n) {
    // Order matters here: the text is cut at its first NUL, and the padding is trimmed from what
    // remains. "JOHN", two blanks, a NUL and leftover bytes gives "JOHN".
    std::size_t len = 0;
    while (len < n && p[len] != '\0') ++len;
    while (len > 0 && static_cast<unsigned char>(p[len - 1]) <= 32) --len;
    std::size_t start = 0;
    while (start < len && p[start] == ' ') ++start;
    return std::string(p + start, len - start);
}

// Gives the first run of digits, skipping blanks and NULs ahead of it: " 9600 " gives "9600".
// Other text in front ends the search, so "Local" gives an empty string, which the readers take as
// no speed known.
std::string digits_of(std::string_view s) {
    std::string d;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            d += c;
        } else if (!d.empty() || (c != ' ' && c != '\0')) {
            break;
        }
    }
    return d;
}

// Reads a leading whole number and ignores what follows it, so " -12 min" gives -12. Text without
// a digit at the start gives nullopt and not 0, which lets apply_defaults tell a missing number
// from a real zero.
std::optional<long> number_of(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long v = 0;
    std::size_t digits = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
        // Tested before the multiplication, so v is at most 100000000 here and the next value at
        // most 1000000009, which fits a 32-bit long.
        if (v > 100000000L) return std::nullopt;  // no drop-file number is this large
        v = v * 10 + (s[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    return negative ? -v : v;
}

// The lines of a text drop file (CR LF, LF or CR; a Ctrl-Z ends it), 1-based.
std::vector<std::string> text_lines(const std::string& bytes) {
    // Element 0 is a filler that makes the index equal the line number. The count of real lines is
    // therefore size() - 1, as the readers' error messages use it.
    std::vector<std::string> lines{""};
    std::string cur;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == 0x1A) break;
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            // Steps over the LF of a CR LF pair; otherwise each such line would be followed by an
            // empty one and all later line numbers would shift.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // Keeps a last line that has no line end. A file that does end in one gains no extra empty
    // line.
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

std::string line_at(const std::vector<std::string>& lines, std::size_t n) {
    if (n >= lines.size()) return {};
    std::string s = lines[n];
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// Copies at most one record. A short file leaves the rest of the record zero, and bytes past the
// record are ignored here.
pcb::pcbsys_rec pcbsys_of(const std::string& bytes) {
    pcb::pcbsys_rec r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

// Takes the length from the array type, so the width can't disagree with the field.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return field_string(field, N);
}

// The record number a PCBoard-style PCBOARD.SYS gives, or nullopt for its
// marks of nobody logged in.
std::optional<long> record_of(const pcb::pcbsys_rec& ps) {
    // The marks are text in a binary field, so they must be caught before get(): as little-endian
    // numbers, two blanks would be record 8224 and "-1" record 12589.
    const std::uint8_t* b = ps.ps_user_record.bytes;
    if ((b[0] == ' ' && b[1] == ' ') || (b[0] == '-' && b[1] == '1')) return std::nullopt;
    return long(ps.ps_user_record.get());
}

// What every host's PCBOARD.SYS says in PCBoard's places.
void pcboard_sys_facts(const std::string& bytes, caller_facts& f) {
    const pcb::pcbsys_rec ps = pcbsys_of(bytes);
    // The raw bytes are kept because make_door_files starts from them and so carries over the
    // fields it does not set itself.
    f.pcboard_sys = bytes;
    f.full_name = text_of(ps.ps_full_name);
    if (f.full_name.empty()) f.full_name = text_of(ps.ps_first_name);
    f.record = record_of(ps);
    if (f.record) f.host_user = std::to_string(*f.record);
    // Another letter leaves graphics unset, and apply_defaults then makes it 'Y'.
    if (ps.ps_graphics == 'Y' || ps.ps_graphics == 'N' || ps.ps_graphics == '7')
        f.graphics = ps.ps_graphics;
    // The view is given its length of 5 because the field need not end in a NUL.
    f.connect_speed = digits_of(std::string_view(ps.ps_connect_speed, 5));
    f.port_speed = digits_of(std::string_view(ps.ps_port_speed, 5));
    // The field holds the word "Local" in place of a speed when no line is in use; its first
    // letter decides.
    f.local = ps.ps_connect_speed[0] == 'L';
    const std::string lang = text_of(ps.ps_language);
    // Accepts a language only in the form of a file extension with its dot; other content leaves
    // f.language as it was.
    if (!lang.empty() && lang[0] == '.') f.language = lang;
    // A short file is noted and still used: the fields it lacks were read as zeros.
    if (bytes.size() < sizeof ps)
        f.notes.push_back("PCBOARD.SYS is " + std::to_string(bytes.size()) + " bytes, not 144");
}

// A USERS.SYS in PCBoard's layout: 40-byte header, 218-byte record.
void users_sys_facts(const std::string& bytes, caller_facts& f) {
    constexpr std::size_t whole = sizeof(pcb::users_sys_header) + sizeof(pcb::users_sys_rec);
    // Returns before anything is set, so the counters stay unset for apply_defaults and users_sys
    // stays empty, which makes make_door_files build its own USERS.SYS.
    if (bytes.size() < whole) {
        f.notes.push_back("USERS.SYS is " + std::to_string(bytes.size()) + " bytes, shorter than " +
                          std::to_string(whole) + "; its counters are not used");
        return;
    }
    pcb::users_sys_rec r{};
    std::memcpy(&r, bytes.data() + sizeof(pcb::users_sys_header), sizeof r);
    f.users_sys = bytes;
    f.security = r.us_security.get();
    f.calls = r.us_calls.get();
    f.uploads = r.us_uploads.get();
    f.downloads = r.us_downloads.get();
    f.bytes_today = r.us_bytes_today.get();
    f.bytes_down = r.us_bytes_down.get();
    f.bytes_up = r.us_bytes_up.get();
    f.messages = r.us_messages.get();
    // The page length sits in the record's byte 109 (PCBoard leaves it there).
    f.page_length = long(static_cast<std::uint8_t>(bytes[sizeof(pcb::users_sys_header) + 109]));
}

// The time a host gave from a logon minute and the minutes allowed, as
// PCBoard counts it; extra minutes are the host's own business.
long minutes_since(long logon_minute, const clock_reading& now) {
    // A logon minute outside the day can't be measured from, so no time counts as used.
    if (logon_minute < 0 || logon_minute >= 1440) return 0;
    long used = now.minute_of_day() - logon_minute;
    // The call ran past midnight: logon at minute 1430 and now minute 10 gives -1420, and adding
    // 1440 gives the 20 minutes really used.
    if (used < 0) used += 1440;
    return used;
}

// Both files are required. The second is read even when the first failed, but it can't replace the
// first error. The time left is not set here; read_synchronet works it out afterwards.
void read_pcboard_like(const std::string& dir, caller_facts& f) {
    if (auto ps = read_drop_file(dir, "PCBOARD.SYS", f, true)) pcboard_sys_facts(*ps, f);
    if (auto us = read_drop_file(dir, "USERS.SYS", f, true)) users_sys_facts(*us, f);
}

void read_synchronet(const std::string& dir, const clock_reading& now, caller_facts& f) {
    read_pcboard_like(dir, f);
    // Without this stop the record below would be decoded from missing bytes, as zeros.
    if (!f.error.empty()) return;
    const pcb::pcbsys_rec ps = pcbsys_of(f.pcboard_sys);
    // Its minutes at offset 54 are minus the minutes already used, which the
    // logon minute counts already: the time left is the time allowed less
    // the minutes since logon.
    const long allowed = ps.ps_time_allowed.get();
    // With 60 minutes allowed, logon at minute 600 and now minute 625, this leaves 35. An overrun
    // gives 0, not a negative time.
    f.minutes_left = std::max(0L, allowed - minutes_since(ps.ps_logon_minute.get(), now));
    // Its page length is the terminal's rows; the More prompt needs one.
    if (f.page_length && *f.page_length > 1) *f.page_length -= 1;
}

// Reads PCBOARD.SYS alone, so the counters and security level stay unset and come from the
// defaults.
void read_wwiv(const std::string& dir, caller_facts& f) {
    auto bytes = read_drop_file(dir, "PCBOARD.SYS", f, true);
    if (!bytes) return;
    pcboard_sys_facts(*bytes, f);
    const pcb::pcbsys_rec ps = pcbsys_of(*bytes);
    // Its minute fields hold seconds left.
    long seconds = ps.ps_minutes_left.get();
    // When the first field holds nothing above zero, the allowed time stands in, also in seconds.
    // 3600 then becomes 60 minutes, and a part of a minute is dropped.
    if (seconds <= 0) seconds = ps.ps_time_allowed.get();
    f.minutes_left = std::max(0L, seconds / 60);
    // "3840" and a NUL is its 38400.
    if (f.connect_speed == "3840") f.connect_speed = "38400";
    if (f.port_speed == "3840") f.port_speed = "38400";
}

// The USER.SYS of a host that keeps PCBoard's record but for a security
// level of four bytes and no last-time-on field, after a header of 36 bytes:
// the counters lie at these offsets of its record.
namespace icy {
// The offsets below count from the start of the record, so this must be added to each of them to
// reach a byte of the file.
constexpr std::size_t header = 36;
constexpr std::size_t security = 99;  // 4 bytes
constexpr std::size_t calls = 103;
constexpr std::size_t page_length = 105;
constexpr std::size_t uploads = 106;
constexpr std::size_t downloads = 108;
constexpr std::size_t bytes_today = 110;
constexpr std::size_t bytes_down = 184;
constexpr std::size_t bytes_up = 188;
constexpr std::size_t messages = 210;
// One past the last byte used: messages takes 210 to 213. With the header a file needs 250 bytes,
// and read_icyboard checks that before it reads by offset.
constexpr std::size_t record_end = 214;
}  // namespace icy

// Builds the value from the highest byte down, whatever the byte order of the machine. There is no
// bounds check: the caller must know that at + 4 lies within the string.
std::int32_t le32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return std::int32_t(v);
}
// The flag settles how the top bit reads: bytes FF FF give -1 when signed and 65535 when not. Like
// le32_at, it relies on the caller for the length.
std::int32_t le16_at(const std::string& b, std::size_t at, bool is_signed) {
    const std::uint16_t v =
        std::uint16_t(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
    return is_signed ? std::int16_t(v) : v;
}

void read_icyboard(const std::string& dir, caller_facts& f) {
    auto ps = read_drop_file(dir, "PCBOARD.SYS", f, true);
    if (!ps) return;
    pcboard_sys_facts(*ps, f);
    const pcb::pcbsys_rec r = pcbsys_of(*ps);
    // It always writes "Local"; its caller is on the pipes.
    f.local = false;
    // "Local" has no digits, so digits_of left the speed empty; the port speed takes its place.
    if (f.connect_speed.empty()) f.connect_speed = f.port_speed;
    // Its record numbers count from 0.
    const long zero_based = r.ps_user_record.get();
    // host_user keeps the host's own number and record gets PCBoard's: the host's 0 becomes "0"
    // here and 1 below. Both replace what pcboard_sys_facts set.
    f.host_user = std::to_string(zero_based);
    f.record = zero_based + 1;
    // Minutes used at 54, the session's limit at 109.
    const long used = r.ps_extra_minutes.get();
    const long limit = r.ps_minutes_left.get();
    // A limit of zero or less, or of 32767, is not taken as a real one and leaves the time to the
    // defaults. Otherwise a limit of 60 with 15 used gives 45, and a negative used counts as 0.
    if (limit > 0 && limit < 32767) f.minutes_left = std::max(0L, limit - std::max(0L, used));
    // Neither name is required, so a miss sets no error. Lacking both, the caller still has a name
    // and a record, and the counters come from the defaults.
    auto us = read_drop_file(dir, "USER.SYS", f, false);
    if (!us) us = read_drop_file(dir, "USERS.SYS", f, false);
    if (!us) {
        f.notes.push_back("no USER.SYS in " + dir + ": the caller's counters are the defaults");
        return;
    }
    if (us->size() < icy::header + icy::record_end) {
        f.notes.push_back("USER.SYS is " + std::to_string(us->size()) +
                          " bytes, too short for its record: the counters are the defaults");
        return;
    }
    const std::size_t at = icy::header;
    const std::int32_t security = le32_at(*us, at + icy::security);
    // A level outside one byte's range suggests the bytes are not laid out as expected, so none of
    // the counters is taken. This test must stay ahead of the assignments below.
    if (security < 0 || security > 255) {
        f.notes.push_back("USER.SYS gives security level " + std::to_string(security) +
                          ", not a level: the counters are the defaults");
        return;
    }
    f.security = security;
    f.calls = le16_at(*us, at + icy::calls, false);
    f.page_length = long(static_cast<std::uint8_t>((*us)[at + icy::page_length]));
    f.uploads = le16_at(*us, at + icy::uploads, true);
    f.downloads = le16_at(*us, at + icy::downloads, true);
    f.bytes_today = le32_at(*us, at + icy::bytes_today);
    f.bytes_down = le32_at(*us, at + icy::bytes_down);
    f.bytes_up = le32_at(*us, at + icy::bytes_up);
    f.messages = le32_at(*us, at + icy::messages);
}

// DOOR32.SYS: comm type, handle, speed, BBS, record, real name, alias,
// security, minutes left, emulation, node.
void read_door32(const std::string& dir, caller_facts& f) {
    auto bytes = read_drop_file(dir, "DOOR32.SYS", f, true);
    if (!bytes) return;
    const auto lines = text_lines(*bytes);
    // The size counts the filler at index 0, so 10 means nine real lines, up to the minutes left.
    // Emulation and node may be absent; their fields then stay unset.
    if (lines.size() < 10) {
        f.error =
            "DOOR32.SYS in " + dir + " has " + std::to_string(lines.size() - 1) + " lines, not 11";
        return;
    }
    const auto comm = number_of(line_at(lines, 1));
    // Comm type 0 is local and 2 is telnet. A first line without a number makes both false.
    f.local = comm && *comm == 0;
    f.telnet_line = comm && *comm == 2;
    f.connect_speed = digits_of(line_at(lines, 3));
    f.record = number_of(line_at(lines, 5));
    // The line is kept as text as well, so host_user holds what the host wrote even when record
    // can't be read as a number or is replaced later.
    f.host_user = line_at(lines, 5);
    f.full_name = line_at(lines, 6);
    if (f.full_name.empty()) f.full_name = line_at(lines, 7);
    f.security = number_of(line_at(lines, 8));
    f.minutes_left = number_of(line_at(lines, 9));
    // Emulation 0 gives 'N' and any higher number 'Y'; a missing line leaves the choice to
    // apply_defaults.
    if (const auto emu = number_of(line_at(lines, 10))) f.graphics = *emu >= 1 ? 'Y' : 'N';
    f.node = number_of(line_at(lines, 11));
}

// DOOR.SYS of 52 lines (the fields the door has a use for).
void read_doorsys(const std::string& dir, caller_facts& f) {
    auto bytes = read_drop_file(dir, "DOOR.SYS", f, true);
    if (!bytes) return;
    const auto lines = text_lines(*bytes);
    if (lines.size() < 20) {
        f.error = "DOOR.SYS in " + dir + " has " + std::to_string(lines.size() - 1) +
                  " lines, fewer than the 19 that give the caller and the time";
        return;
    }
    // A prefix test, so "COM0:" and "com0" both count as local.
    f.local = lower(line_at(lines, 1)).rfind("com0", 0) == 0;
    f.connect_speed = digits_of(line_at(lines, 2));
    f.node = number_of(line_at(lines, 4));
    f.port_speed = digits_of(line_at(lines, 5));
    f.full_name = line_at(lines, 10);
    f.city = line_at(lines, 11);
    f.security = number_of(line_at(lines, 15));
    f.calls = number_of(line_at(lines, 16));
    f.minutes_left = number_of(line_at(lines, 19));
    if (!f.minutes_left) {
        if (const auto s = number_of(line_at(lines, 18))) f.minutes_left = *s / 60;
    }
    const std::string g = lower(line_at(lines, 20));
    if (g == "gr") f.graphics = 'Y';
    if (g == "ng") f.graphics = 'N';
    if (g == "7e") f.graphics = '7';
    f.page_length = number_of(line_at(lines, 21));
    f.record = number_of(line_at(lines, 26));
    f.host_user = line_at(lines, 26);
    f.uploads = number_of(line_at(lines, 28));
    f.downloads = number_of(line_at(lines, 29));
    // These lines count kilobytes while the facts hold bytes, so 12 becomes 12288.
    if (const auto k = number_of(line_at(lines, 30))) f.bytes_today = *k * 1024;
    if (const auto k = number_of(line_at(lines, 48))) f.bytes_up = *k * 1024;
    if (const auto k = number_of(line_at(lines, 49))) f.bytes_down = *k * 1024;
    f.messages = number_of(line_at(lines, 52));
    // Left in kilobytes, because make_door_files writes it to a field that counts them too.
    f.daily_k = number_of(line_at(lines, 31));
}

// Limits the value while it is still a long and narrows it afterwards. 70000 for a 16-bit field
// becomes 65535; a bare cast would wrap it to 4464.
template <typename T>
T clamp_to(long v, long lo, long hi) {
    return T(v < lo ? lo : v > hi ? hi : v);
}

// Keeps the last two digits, so a year of 2025 gives "25" and a minute of 5 gives "05".
std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

// A text field from a host: blanks for NULs and control bytes.
template <std::size_t N>
void clean_field(char (&field)[N]) {
    const std::string t = field_string(field, N);
    std::string shown;
    // The unsigned cast keeps characters above 127, which would otherwise compare as negative and
    // be blanked.
    for (char c : t) shown += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    set_field(field, shown);
}

// Leaves the field with one of two values: a "-1" is kept, and anything else, blanks and NULs
// included, becomes " 0".
template <std::size_t N>
void clean_switch(char (&field)[N]) {
    if (!(field[0] == '-' && field[1] == '1')) set_field(field, " 0");
}

// A text without a blank is returned whole, so a one-word name serves as both first and full name.
std::string first_word(const std::string& s) {
    const auto sp = s.find(' ');
    return sp == std::string::npos ? s : s.substr(0, sp);
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The seconds are dropped, since the times worked out from this reading are in whole minutes.
clock_reading door_clock() {
    const dos::date d = dos::get_date();
    const dos::time t = dos::get_time();
    clock_reading c;
    c.year = d.year;
    c.month = d.month;
    c.day = d.day;
    c.hour = t.hour;
    c.minute = t.minute;
    return c;
}

// Kept in step with the hosts table by hand: a new kind needs a row there, its word here and a
// case in read_drop.
const char* const host_words = "pcboard, synchronet, wwiv, icyboard, door32, doorsys";

// The file in dir whose name is `name` in any case: the exact spelling
// first, as the DOS layer matches names.
std::optional<std::filesystem::path> find_any_case(const std::string& dir, std::string_view name) {
    namespace fs = std::filesystem;
    // The error_code forms don't throw on a file system error, so a directory that is missing or
    // can't be opened ends as nullopt.
    std::error_code ec;
    const fs::path exact = fs::path(dir) / std::string(name);
    if (fs::is_regular_file(exact, ec)) return exact;
    std::optional<fs::path> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (lower(n) != lower(name) || !it->is_regular_file(ec)) continue;
        // Directory order is not fixed, so among several spellings the lowest by byte value wins:
        // "Door.sys" comes before "door.sys" on each run.
        if (!found || n < found->filename().string()) found = it->path();
    }
    return found;
}

// The whole file, or nullopt when it is missing, unreadable or too large.
std::optional<std::string> read_small_file(const std::filesystem::path& p, std::string& why) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) {
        why = p.string() + ": " + ec.message();
        return std::nullopt;
    }
    // Checked before reading, so a huge file under a drop file's name is not loaded. Exactly 65536
    // bytes still passes.
    if (size > largest_drop_file) {
        why = p.string() + " is " + std::to_string(size) + " bytes, too large for a drop file";
        return std::nullopt;
    }
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened ends up here, with the stream failed but not at its end. An
    // empty file is no failure and gives an empty string.
    if (!in.good() && !in.eof()) {
        why = p.string() + ": cannot be read";
        return std::nullopt;
    }
    return bytes;
}

// Matches in any case; an unknown word gives nullopt, which leaves the message to the caller.
std::optional<host_kind> host_named(std::string_view word) {
    for (const host_entry& h : hosts)
        if (lower(word) == h.word) return h.kind;
    return std::nullopt;
}

const char* host_word(host_kind h) {
    for (const host_entry& e : hosts)
        if (e.kind == h) return e.word;
    return "?";
}

// Starts from empty facts on each call, so nothing carries over from an earlier caller. Check
// error before using the result: fields read before a failure may still be set.
caller_facts read_drop(host_kind h, const std::string& dir, const clock_reading& now) {
    caller_facts f;
    switch (h) {
        case host_kind::pcboard:
            read_pcboard_like(dir, f);
            break;
        case host_kind::synchronet:
            read_synchronet(dir, now, f);
            break;
        case host_kind::wwiv:
            read_wwiv(dir, f);
            break;
        case host_kind::icyboard:
            read_icyboard(dir, f);
            break;
        case host_kind::door32:
            read_door32(dir, f);
            break;
        case host_kind::doorsys:
            read_doorsys(dir, f);
            break;
    }
    // For a host other than PCBoard a caller without a name is an error. An impossible record
    // number is only noted: a DOOR32.SYS record of 0, for instance, becomes 1, while host_user
    // keeps the "0". An unset record passes through to apply_defaults.
    if (f.error.empty() && h != host_kind::pcboard) {
        if (f.full_name.empty()) f.error = "the drop files in " + dir + " name no caller";
        if (f.record && (*f.record < 1 || *f.record > 65535)) {
            f.notes.push_back("the caller's record number " + std::to_string(*f.record) +
                              " is not one the door can use: record 1 is used");
            f.record = 1;
        }
    }
    return f;
}

// The names are the keys that parse_default accepts and apply_defaults looks up. A new row has no
// effect until apply_defaults also fills a field by that name, and a name filled there without a
// row here would get 0.
const default_value default_values[] = {
    {"level", 10, "security level"},
    {"minutes", 60, "minutes left for the call"},
    {"calls", 1, "calls made"},
    {"uploads", 0, "files uploaded"},
    {"downloads", 0, "files downloaded"},
    {"messages", 0, "messages written"},
    {"bytes_up", 0, "bytes uploaded"},
    {"bytes_down", 0, "bytes downloaded"},
    {"bytes_today", 0, "bytes downloaded today"},
    {"page_length", 23, "lines per page (0: no paging)"},
    {"node", 1, "node number"},
    {"record", 1, "the caller's record number"},
};
const std::size_t default_value_count = sizeof default_values / sizeof default_values[0];

// Returns an empty string on success and the message to show otherwise; on failure the map is
// untouched. The name may be in any case, so "Minutes=45" stores 45 under "minutes", and a
// repeated name keeps the last value.
std::string parse_default(std::string_view text, std::map<std::string, long>& into) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return "--default takes NAME=VALUE";
    const std::string name = lower(text.substr(0, eq));
    const bool known = std::any_of(default_values, default_values + default_value_count,
                                   [&](const default_value& d) { return name == d.name; });
    if (!known) return "--default: no value called " + name;
    const std::string value(text.substr(eq + 1));
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long v = std::strtol(value.c_str(), &end, 10);
    // The empty text needs its own test, as strtol stops at its end just as it does after a good
    // number. "12x" fails on the character left over. The fixed limits give the same answer where
    // long has 64 bits.
    if (value.empty() || *end != '\0' || errno != 0 || v < -2147483647L || v > 2147483647L)
        return "--default " + name + " takes a whole number";
    into[name] = v;
    return {};
}

// The host's own value comes first, then the one given with --default, then the table's. With
// minutes=45 set, a host that said 30 keeps 30, and one that said nothing gets 45.
void apply_defaults(caller_facts& f, const std::map<std::string, long>& set) {
    const auto value = [&](const char* name) {
        const auto it = set.find(name);
        if (it != set.end()) return it->second;
        for (const default_value& d : default_values)
            if (std::strcmp(d.name, name) == 0) return d.value;
        return 0L;
    };
    const auto fill = [&](std::optional<long>& v, const char* name) {
        if (!v) v = value(name);
    };
    fill(f.security, "level");
    fill(f.minutes_left, "minutes");
    fill(f.calls, "calls");
    fill(f.uploads, "uploads");
    fill(f.downloads, "downloads");
    fill(f.messages, "messages");
    fill(f.bytes_up, "bytes_up");
    fill(f.bytes_down, "bytes_down");
    fill(f.bytes_today, "bytes_today");
    fill(f.page_length, "page_length");
    fill(f.node, "node");
    fill(f.record, "record");
    // Must follow the fill of record, which guarantees there is a value to dereference.
    if (f.host_user.empty()) f.host_user = std::to_string(*f.record);
    if (!f.graphics) f.graphics = 'Y';
}

// make_pcboard_dat writes this text and made_by_node_tool searches for it. If it changes, files
// written with the old text are no longer recognised.
const char* const made_by_mark = "; made by kestrel-node";

std::string make_pcboard_dat(const dat_settings& s) {
    // One element more than the 180 lines, so the index is the line number and element 0 goes
    // unused. Elements not set below are written as empty lines, which keeps the later ones in
    // their places.
    std::vector<std::string> line(181);
    line[1] = "PCBOARD.DAT version 14.5";
    line[2] = "SYSOP";
    line[5] = "N";
    line[29] = s.users_name;
    // A port number of zero or less means no serial port.
    line[52] = s.com > 0 ? "COM" + std::to_string(s.com) : "NONE";
    line[57] = "N";
    line[61] = "N";
    line[78] = "N";
    line[81] = "N";
    line[89] = std::to_string(s.keyboard_timeout);
    line[90] = "N";
    line[91] = std::to_string(s.node);
    line[93] = "0";
    line[94] = "KESTREL";
    line[96] = ".ZIP";
    line[110] = "37";
    line[111] = "0";
    line[112] = "N";
    line[113] = "00:00";
    line[114] = "0";
    line[119] = "0";
    std::string text;
    for (int n = 1; n <= 180; ++n) text += line[std::size_t(n)] + "\r\n";
    text += std::string(made_by_mark) + " for the door: the door reads 180 lines\r\n";
    text += "; and never these two; it is written again when needed\r\n";
    return text;
}

// Finds the mark anywhere in the text, so a caller can tell a generated file from someone's own
// before replacing it.
bool made_by_node_tool(const std::string& pcboard_dat) {
    return pcboard_dat.find(made_by_mark) != std::string::npos;
}

namespace {

// A USERS record with nothing in it: blank texts, zero counters, no expiry.
pcb::user_rec blank_user() {
    // The braces zero the counters, but they also fill the text fields with NULs, which is why
    // even the empty texts are set one by one.
    pcb::user_rec r{};
    set_field(r.ur_name, "");
    set_field(r.ur_city, "");
    set_field(r.ur_password, "");
    set_field(r.ur_data_phone, "");
    set_field(r.ur_home_phone, "");
    set_field(r.ur_last_date, "000000");
    set_field(r.ur_last_time, "00:00");
    r.ur_expert = 'N';
    set_field(r.ur_scan_date, "000000");
    set_field(r.ur_comment, "");
    set_field(r.ur_sysop_comment, "");
    set_field(r.ur_expire_date, "000000");
    return r;
}

// Limits the value to 32 bits first, then goes through real48 to reach the floating-point form the
// record keeps its byte totals in.
basic_double basic_of(long v) {
    return real_to_double(real48::from_long(clamp_to<std::int32_t>(v, -2147483647L, 2147483647L)));
}

// The facts a USERS record needs, with no field left unset. It lets users_record_for and
// make_door_files share users_file.
struct user_counts {
    std::string name, city;
    long security = 0, calls = 0, page_length = 23, uploads = 0, downloads = 0;
    long bytes_today = 0, bytes_down = 0, bytes_up = 0;
};

// Supplies its own fallbacks because users_record_for arrives here without apply_defaults. A level
// still unset becomes 0 on that path, not the table's 10.
user_counts counts_of(const caller_facts& f) {
    user_counts c;
    c.name = f.full_name;
    c.city = f.city;
    c.security = f.security.value_or(0);
    c.calls = f.calls.value_or(0);
    c.page_length = f.page_length.value_or(23);
    c.uploads = f.uploads.value_or(0);
    c.downloads = f.downloads.value_or(0);
    c.bytes_today = f.bytes_today.value_or(0);
    c.bytes_down = f.bytes_down.value_or(0);
    c.bytes_up = f.bytes_up.value_or(0);
    return c;
}

// Builds a single record whose last call and scan date are now: 7 March 2025 is written as
// "250307". Counters too large or negative are held to their field's range instead of wrapping.
std::string users_file(const user_counts& c, const clock_reading& now) {
    pcb::user_rec r = blank_user();
    set_field(r.ur_name, upper(c.name));
    set_field(r.ur_city, upper(c.city));
    const std::string today = two(now.year) + two(now.month) + two(now.day);
    set_field(r.ur_last_date, today);
    set_field(r.ur_last_time, two(now.hour) + ":" + two(now.minute));
    set_field(r.ur_scan_date, today);
    r.ur_security = clamp_to<std::uint8_t>(c.security, 0, 255);
    r.ur_calls.set(clamp_to<std::uint16_t>(c.calls, 0, 65535));
    r.ur_page_length = clamp_to<std::uint8_t>(c.page_length, 0, 255);
    r.ur_uploads.set(clamp_to<std::uint16_t>(c.uploads, 0, 65535));
    r.ur_downloads.set(clamp_to<std::uint16_t>(c.downloads, 0, 65535));
    r.ur_bytes_today = basic_of(c.bytes_today);
    r.ur_bytes_down = basic_of(c.bytes_down);
    r.ur_bytes_up = basic_of(c.bytes_up);
    r.ur_file_number = 1;
    // The struct's memory is the file format, so a change to the layout of user_rec changes what
    // is written.
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

}  // namespace

// Derives the record straight from the two SYS files. A users_sys that is too short gives zero
// counters, and the page length cleared below comes out of counts_of as 23.
std::string users_record_for(const std::string& users_sys, const std::string& pcboard_sys,
                             const clock_reading& now) {
    caller_facts f;
    pcboard_sys_facts(pcboard_sys, f);
    users_sys_facts(users_sys, f);
    // The page length of the record PCBoard itself would have made.
    f.page_length.reset();
    return users_file(counts_of(f), now);
}

door_files make_door_files(const caller_facts& f, const clock_reading& now,
                           const dat_settings& dat) {
    door_files out;

    // PCBOARD.SYS: the host's bytes where it wrote them, else PCBoard's
    // blank record; then the fields the door reads, in PCBoard's terms.
    std::string ps_bytes = f.pcboard_sys;
    // Lengthens a short or missing file with blanks. A longer one keeps its tail, since only the
    // front is written back at the end.
    if (ps_bytes.size() < sizeof(pcb::pcbsys_rec)) ps_bytes.resize(sizeof(pcb::pcbsys_rec), ' ');
    pcb::pcbsys_rec ps = pcbsys_of(ps_bytes);
    // Asks the facts and not ps_bytes, which has just been padded and is no longer empty.
    if (f.pcboard_sys.empty()) {
        std::memset(&ps, ' ', sizeof ps);
        set_field(ps.ps_display, "-1");
        ps.ps_exit_conference = 0;
        std::memset(ps.pcb_66, 0, sizeof ps.pcb_66);
        // Without a daily limit from the host, the field gets its largest value, 32767.
        ps.ps_daily_k.set(std::int16_t(std::clamp(f.daily_k.value_or(32767), 0L, 32767L)));
        ps.ps_conference.set(0);
    }
    clean_switch(ps.ps_display);
    clean_switch(ps.ps_printer);
    clean_switch(ps.ps_page_bell);
    clean_switch(ps.ps_alarm);
    // Any other flag, a NUL included, becomes a blank.
    if (ps.ps_sysop_flag != 'N' && ps.ps_sysop_flag != 'X') ps.ps_sysop_flag = ' ';
    clean_switch(ps.ps_error_corrected);
    ps.ps_graphics = f.graphics.value_or('Y');
    // The port speed also stands in for an unknown connect speed below, so that field is not left
    // blank. "Local" takes precedence over both.
    const std::string port = f.port_speed.empty() ? "38400" : f.port_speed;
    set_field(ps.ps_port_speed, port);
    set_field(ps.ps_connect_speed,
              f.local ? "Local" : (f.connect_speed.empty() ? port : f.connect_speed));
    ps.ps_user_record.set(clamp_to<std::uint16_t>(f.record.value_or(1), 1, 65535));
    set_field(ps.ps_first_name, upper(first_word(f.full_name)));
    set_field(ps.ps_full_name, upper(f.full_name));
    // Runs after set_field because it works on the field in place, on the text as cut to its
    // width.
    clean_field(ps.ps_first_name);
    clean_field(ps.ps_full_name);
    // The minutes left, counted from now: the door's own sum of these fields.
    const long left = std::clamp(f.minutes_left.value_or(0), 0L, 32767L);
    // Logon is moved to now and the allowance to what is left, so time already used isn't taken
    // off twice. With 35 minutes left at 14:05, the fields say minute 845 and 35 allowed. The
    // extra, conference and credit minutes are zeroed because the host's values would change that
    // sum.
    ps.ps_logon_minute.set(std::int16_t(now.minute_of_day()));
    set_field(ps.ps_logon_time, two(now.hour) + ":" + two(now.minute));
    ps.ps_time_allowed.set(std::int16_t(left));
    ps.ps_extra_minutes.set(0);
    ps.ps_conf_minutes.set(0);
    ps.ps_credit_minutes.set(0);
    ps.ps_minutes_left.set(std::int16_t(left));
    set_field(ps.ps_language, f.language);
    // Puts the finished record over the front of the bytes; whatever the host wrote after it
    // stays.
    std::memcpy(ps_bytes.data(), &ps, sizeof ps);
    out.pcboard_sys = ps_bytes;

    // USERS.SYS in PCBoard's layout: the host's own when it wrote one.
    if (!f.users_sys.empty()) {
        // users_sys_facts leaves this empty for a file shorter than header and record, so what is
        // passed on here has at least that length.
        out.users_sys = f.users_sys;
    } else {
        pcb::users_sys_header h{};
        h.us_version.set(1450);
        h.us_record_size.set(sizeof(pcb::users_sys_rec));
        pcb::users_sys_rec r{};
        // The limit of 25 bounds the copy below, which has no check of its own. A shorter name is
        // followed by NULs from the zeroed record.
        const std::string name = upper(f.full_name).substr(0, 25);
        std::memcpy(r.pcb_0, name.data(), name.size());
        // The signed 16-bit fields stop at 32767, while calls is unsigned and may reach 65535.
        r.us_security.set(clamp_to<std::int16_t>(f.security.value_or(0), 0, 32767));
        r.us_calls.set(clamp_to<std::uint16_t>(f.calls.value_or(0), 0, 65535));
        // The same byte 109 of the record from which users_sys_facts takes the page length.
        r.pcb_109[0] = clamp_to<std::uint8_t>(f.page_length.value_or(23), 0, 255);
        r.us_uploads.set(clamp_to<std::int16_t>(f.uploads.value_or(0), 0, 32767));
        r.us_downloads.set(clamp_to<std::int16_t>(f.downloads.value_or(0), 0, 32767));
        const auto l32 = [](long v) {
            return clamp_to<std::int32_t>(v, -2147483647L, 2147483647L);
        };
        r.us_bytes_today.set(l32(f.bytes_today.value_or(0)));
        r.us_bytes_down.set(l32(f.bytes_down.value_or(0)));
        r.us_bytes_up.set(l32(f.bytes_up.value_or(0)));
        r.us_messages.set(l32(f.messages.value_or(0)));
        out.users_sys.append(reinterpret_cast<const char*>(&h), sizeof h);
        out.users_sys.append(reinterpret_cast<const char*>(&r), sizeof r);
    }

    // Read back from the finished record, so it is the number after the limits were applied and
    // agrees with the PCBOARD.SYS returned beside it.
    out.users_record = ps.ps_user_record.get();
    out.users = users_file(counts_of(f), now);
    out.pcboard_dat = make_pcboard_dat(dat);
    return out;
}

}  // namespace host_run
