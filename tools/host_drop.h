// What a BBS host tells a door of its caller, read from the drop files that
// host writes (its PCBOARD.SYS and USERS.SYS with that host's quirks, a
// USER.SYS of another layout, DOOR.SYS, DOOR32.SYS), and the door files the
// door needs made from it: a PCBOARD.SYS whose time fields give the caller
// the minutes the host meant, a USERS.SYS in PCBoard's layout, a USERS file
// holding the caller's record and a PCBOARD.DAT with the node's short paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host_run {

enum class host_kind { pcboard, synchronet, wwiv, icyboard, door32, doorsys };

// The HOST word of the command line; nullopt for one that names no profile.
std::optional<host_kind> host_named(std::string_view word);
const char* host_word(host_kind h);
// Every profile's word, for the usage text.
extern const char* const host_words;

// The caller as the host described them, in the door's terms; what the host
// did not say is left unset (a default fills it in).
struct caller_facts {
    std::string full_name;  // as the host spelt it, padding removed
    std::string city;
    std::string host_user;       // the host's own number of the caller, as it wrote it
    std::optional<long> record;  // USERS record number, from 1
    std::optional<long> security, calls, uploads, downloads, messages;
    std::optional<long> bytes_up, bytes_down, bytes_today;
    std::optional<long> minutes_left;
    std::optional<long> page_length;
    std::optional<long> daily_k;  // the day's download limit in K
    std::optional<long> node;
    std::optional<char> graphics;  // 'Y' ANSI, 'N' none, '7' seven-bit
    std::string connect_speed;     // digits, or "" when the host gave none
    std::string port_speed;
    std::string language;  // ".SPA"-style display-file extension, or ""
    bool local = false;    // the host says the sysop is at the console
    // The host's DOOR32.SYS says its line is a telnet connection.
    bool telnet_line = false;
    // The host's own PCBOARD.SYS, when it wrote one: the base of the door's
    // copy, so that the bytes the door passes on are the host's.
    std::string pcboard_sys;
    // The host's own USERS.SYS when it is in PCBoard's layout.
    std::string users_sys;
    // What the reader noticed and worked around, for the sysop.
    std::vector<std::string> notes;
    // Why the drop files cannot be used at all; empty when they can.
    std::string error;
};

// The door clock's minute of the day, for the time fields.
struct clock_reading {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0;
    int minute_of_day() const { return hour * 60 + minute; }
};

// The regular file in dir whose name is `name` in any case, the exact
// spelling first, as the DOS layer matches names.
std::optional<std::filesystem::path> find_any_case(const std::string& dir, std::string_view name);
// A whole file of at most 64 KB (every drop file and PCBOARD.DAT is less);
// nullopt, with why, when it is missing, unreadable or larger.
std::optional<std::string> read_small_file(const std::filesystem::path& p, std::string& why);

// The door's clock now (KESTREL_CLOCK when set, as the door has it).
clock_reading door_clock();

// Reads the drop files of host h in host directory dir (names matched
// without regard to case). Never throws; a missing or unusable file is in
// error.
caller_facts read_drop(host_kind h, const std::string& dir, const clock_reading& now);

// The values a profile may not know, and a sysop may set with
// --default NAME=VALUE: the names below, each with its start value.
struct default_value {
    const char* name;
    long value;
    const char* meaning;
};
extern const default_value default_values[];
extern const std::size_t default_value_count;
// Checks a NAME=VALUE text; an empty result is fine, else why not.
std::string parse_default(std::string_view text, std::map<std::string, long>& into);
// Fills what the host left unset from the defaults (set or start values).
void apply_defaults(caller_facts& f, const std::map<std::string, long>& set);

// The door files made from the facts; each is complete bytes.
struct door_files {
    std::string pcboard_sys;
    std::string users_sys;
    // The caller's record of the USERS file, which goes at users_record
    // (the records before it are never read and stay zero bytes).
    std::string users;
    long users_record = 1;
    std::string pcboard_dat;
};

struct dat_settings {
    std::string users_name;  // DOS name of the USERS file
    int com = 1;
    long node = 1;
    long keyboard_timeout = 0;  // minutes, 0 = none
};

// PCBOARD.DAT of version 14.5 (180 lines, then two lines that say who made
// it, which the door never reads).
std::string make_pcboard_dat(const dat_settings& s);
// Whether a PCBOARD.DAT is one of kestrel-node's own.
bool made_by_node_tool(const std::string& pcboard_dat);
// The mark those two lines carry.
extern const char* const made_by_mark;

// The door files for a caller described by a host other than a PCBoard-style
// one: the time fields say the minutes left from now, the texts are padded
// with spaces, the record number counts from 1.
door_files make_door_files(const caller_facts& f, const clock_reading& now,
                           const dat_settings& dat);
// The caller's USERS record for a USERS.SYS of PCBoard's layout.
std::string users_record_for(const std::string& users_sys, const std::string& pcboard_sys,
                             const clock_reading& now);

}  // namespace host_run
