// PCBoard's door files for fixtures: the offsets of PCBOARD.SYS, USERS.SYS
// and the USERS record as PCBoard lays them out, written here as plain
// numbers (never taken from the door's own records, so that a wrong offset
// in the door cannot hide in its tests), and builders of a PCBOARD.SYS
// image, a USERS.SYS file, a PCBOARD.DAT text and the USERS record's BASIC
// numbers. Header-only, like bytes.h.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace test {

// PCBOARD.SYS: 144 bytes, text fields space-padded, words little-endian,
// switches "-1" for on.
namespace pcbsys_at {
inline constexpr std::size_t display = 0;           // switch
inline constexpr std::size_t printer = 2;           // switch
inline constexpr std::size_t page_bell = 4;         // switch
inline constexpr std::size_t alarm = 6;             // switch
inline constexpr std::size_t sysop_flag = 8;        // ' ', 'N' or 'X'
inline constexpr std::size_t error_corrected = 9;   // switch
inline constexpr std::size_t graphics = 11;         // 'Y', 'N' or '7'
inline constexpr std::size_t port_speed = 13;       // 5 characters
inline constexpr std::size_t connect_speed = 18;    // 5 characters
inline constexpr std::size_t user_record = 23;      // word
inline constexpr std::size_t first_name = 25;       // 15 characters
inline constexpr std::size_t logon_minute = 52;     // word
inline constexpr std::size_t extra_minutes = 54;    // word
inline constexpr std::size_t logon_time = 56;       // HH:MM
inline constexpr std::size_t time_allowed = 61;     // word
inline constexpr std::size_t daily_k = 63;          // word
inline constexpr std::size_t exit_conference = 65;  // byte
inline constexpr std::size_t conf_minutes = 76;     // word
inline constexpr std::size_t credit_minutes = 78;   // word
inline constexpr std::size_t language = 80;         // 4 characters
inline constexpr std::size_t full_name = 84;        // 25 characters
inline constexpr std::size_t minutes_left = 109;    // word
inline constexpr std::size_t conference = 142;      // word
inline constexpr std::size_t size = 144;
}  // namespace pcbsys_at

// USERS.SYS: a 40-byte header, then the caller's 218-byte record; the
// offsets are from the start of the file.
namespace users_sys_at {
inline constexpr std::size_t header_size = 40;
inline constexpr std::size_t record_size = 218;
inline constexpr std::size_t size = header_size + record_size;
inline constexpr std::size_t updated = 39;                     // byte: 1 once written
inline constexpr std::size_t security = header_size + 105;     // signed word
inline constexpr std::size_t calls = header_size + 107;        // word
inline constexpr std::size_t uploads = header_size + 110;      // signed word
inline constexpr std::size_t downloads = header_size + 112;    // signed word
inline constexpr std::size_t bytes_today = header_size + 114;  // signed 32 bits
inline constexpr std::size_t bytes_down = header_size + 188;   // signed 32 bits
inline constexpr std::size_t bytes_up = header_size + 192;     // signed 32 bits
inline constexpr std::size_t messages = header_size + 214;     // signed 32 bits
}  // namespace users_sys_at

// A record of PCBoard's USERS file: 400 bytes, record N at (N - 1) * 400.
namespace user_rec_at {
inline constexpr std::size_t name = 0;                // 25 characters
inline constexpr std::size_t city = 25;               // 24 characters
inline constexpr std::size_t data_phone = 61;         // 13 characters
inline constexpr std::size_t home_phone = 74;         // 13 characters
inline constexpr std::size_t last_date = 87;          // YYMMDD
inline constexpr std::size_t last_time = 93;          // HH:MM
inline constexpr std::size_t expert = 98;             // 'Y' or 'N'
inline constexpr std::size_t security = 107;          // byte
inline constexpr std::size_t calls = 108;             // word
inline constexpr std::size_t page_length = 110;       // byte
inline constexpr std::size_t uploads = 111;           // word
inline constexpr std::size_t downloads = 113;         // word
inline constexpr std::size_t bytes_today = 115;       // BASIC double
inline constexpr std::size_t comment = 123;           // 30 characters
inline constexpr std::size_t sysop_comment = 153;     // 30 characters
inline constexpr std::size_t minutes_today = 183;     // word
inline constexpr std::size_t expire_date = 185;       // YYMMDD, '0' first: never
inline constexpr std::size_t expired_security = 191;  // byte
inline constexpr std::size_t last_conf = 192;         // byte; 255: see last_conf_word
inline constexpr std::size_t bytes_down = 208;        // BASIC double
inline constexpr std::size_t bytes_up = 216;          // BASIC double
inline constexpr std::size_t conf_number = 393;       // byte
inline constexpr std::size_t extra_k = 396;           // word
inline constexpr std::size_t last_conf_word = 398;    // word
inline constexpr std::size_t size = 400;
}  // namespace user_rec_at

// A whole number in Microsoft Binary Format of N bytes, as the USERS record
// keeps its byte counts (N = 8) and BASIC its singles (N = 4): the last byte
// the exponent (bias 129, the value being 1.f times 2 to e - 129), the others
// the fraction, least significant first, with the sign in the top bit of
// the last fraction byte and the leading 1 not stored; 0 is all zero bytes.
template <std::size_t N>
std::array<std::uint8_t, N> mbf(std::uint64_t v) {
    std::array<std::uint8_t, N> b{};
    if (v == 0) return b;
    const int high = 63 - std::countl_zero(v);
    const int top = static_cast<int>(N - 1) * 8 - 1;  // bit of the leading 1
    std::uint64_t m = high >= top ? v >> (high - top) : v << (top - high);
    m &= ~(std::uint64_t{1} << top);
    for (std::size_t i = 0; i + 1 < N; ++i) b[i] = static_cast<std::uint8_t>(m >> (8 * i));
    b[N - 1] = static_cast<std::uint8_t>(high + 129);
    return b;
}

// The 8 bytes of a BASIC double holding v, for a USERS record's byte counts.
inline std::string basic_double(std::uint64_t v) {
    const std::array<std::uint8_t, 8> b = mbf<8>(v);
    return std::string(b.begin(), b.end());
}

// Writes into the USERS record rec the caller whom the sysop's status rows
// show: a city, two phones, 12 calls, 4 uploads and 13 downloads, both
// comments, an expiry date of 31 December 1991, 200 K down and 100 K up.
// Every text is padded to its field.
inline void put_status_caller(std::string& rec) {
    namespace at = user_rec_at;
    put(rec, at::city, "SPRINGFIELD, IL         ");
    put(rec, at::data_phone, "217-555-0142 ");
    put(rec, at::home_phone, "217-555-0198 ");
    put16(rec, at::calls, 12);
    put16(rec, at::uploads, 4);
    put16(rec, at::downloads, 13);
    put(rec, at::comment, "LIKES THE FILE AREAS          ");
    put(rec, at::sysop_comment, "CALLS LATE                    ");
    put(rec, at::expire_date, "911231");
    put(rec, at::bytes_down, basic_double(200 * 1024));
    put(rec, at::bytes_up, basic_double(100 * 1024));
}

// The caller and the call of a PCBOARD.SYS image.
struct pcboard_sys_call {
    std::size_t seed = 1;  // of the pattern under the fields
    std::uint16_t logon_minute = 600;
    std::string_view logon_time = "10:00";
    std::uint16_t time_allowed = 1500;
    std::uint16_t minutes_left = 45;
};

// PCBOARD.SYS of a logged-in remote caller: JOHN DOE, USERS record 2, at
// 2400 on a 19200 port, graphics on, local display on, a daily limit of
// 500 K, no extra, conference or credit minutes. Every byte the door does
// not interpret, ps_conference and the exit conference among them, is
// pattern.
inline std::string pcboard_sys_bytes(const pcboard_sys_call& call = {}) {
    namespace at = pcbsys_at;
    std::string s = pattern(at::size, call.seed);
    put(s, at::display, "-1");
    put(s, at::printer, " 0");
    put(s, at::page_bell, " 0");
    put(s, at::alarm, " 0");
    put(s, at::sysop_flag, " ");
    put(s, at::error_corrected, "-1");
    put(s, at::graphics, "Y");
    put(s, at::port_speed, "19200");
    put(s, at::connect_speed, "2400 ");  // remote
    put16(s, at::user_record, 2);
    put(s, at::first_name, "JOHN           ");
    put16(s, at::logon_minute, call.logon_minute);
    put16(s, at::extra_minutes, 0);
    put(s, at::logon_time, call.logon_time);
    put16(s, at::time_allowed, call.time_allowed);
    put16(s, at::daily_k, 500);
    put16(s, at::conf_minutes, 0);
    put16(s, at::credit_minutes, 0);
    put(s, at::language, "    ");
    put(s, at::full_name, "JOHN DOE                 ");
    put16(s, at::minutes_left, call.minutes_left);
    return s;
}

// The counters of USERS.SYS as the file holds them (the signed ones as their
// two's complement). The defaults are a worked case of the ratios: 4 uploads,
// 12 downloads, 30 calls, 6 messages, 100,000 bytes up and 150,000 down.
struct users_sys_counters {
    std::uint16_t security = 10;
    std::uint16_t calls = 30;
    std::uint16_t uploads = 4;
    std::uint16_t downloads = 12;
    std::uint32_t bytes_today = 0;
    std::uint32_t bytes_down = 150000;
    std::uint32_t bytes_up = 100000;
    std::uint32_t messages = 6;
};

// USERS.SYS: image (its 258 bytes of fill) marked as not updated, with the
// counters at their offsets.
inline std::string users_sys_bytes(std::string image, const users_sys_counters& c) {
    namespace at = users_sys_at;
    put8(image, at::updated, 0);
    put16(image, at::security, c.security);
    put16(image, at::calls, c.calls);
    put16(image, at::uploads, c.uploads);
    put16(image, at::downloads, c.downloads);
    put32(image, at::bytes_today, c.bytes_today);
    put32(image, at::bytes_down, c.bytes_down);
    put32(image, at::bytes_up, c.bytes_up);
    put32(image, at::messages, c.messages);
    return image;
}

// Lines of PCBOARD.DAT that fixtures set by number.
namespace pcbdat_line {
inline constexpr int version = 1;  // characters 21 to 24: the version
inline constexpr int sysop_name = 2;
inline constexpr int users_file = 29;
inline constexpr int caller_log = 30;
inline constexpr int com_port = 52;  // "NONE" or COMn
inline constexpr int board_name = 94;
inline constexpr int count = 180;
}  // namespace pcbdat_line

// PCBOARD.DAT of version 14.0, 180 lines with CR LF after each: no COM
// port, lines 110 and 111 "37" and "0", then lines and on top of them more,
// by line number; every other line is empty (flags off, numbers 0).
inline std::string pcboard_dat_text(const std::map<int, std::string>& lines,
                                    const std::map<int, std::string>& more = {}) {
    std::vector<std::string> all(pcbdat_line::count + 1);
    all[pcbdat_line::version] = "PCBOARD.DAT version 14.0";
    all[pcbdat_line::com_port] = "NONE";
    all[110] = "37";
    all[111] = "0";
    for (const auto* given : {&lines, &more}) {
        for (const auto& [n, text] : *given) all.at(static_cast<std::size_t>(n)) = text;
    }
    std::string s;
    for (std::size_t n = 1; n < all.size(); ++n) s += all[n] + "\r\n";
    return s;
}

}  // namespace test
