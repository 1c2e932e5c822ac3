// USERS.SYS, the door file PCBoard writes before it runs a door: a fixed
// header and the caller's fixed user record, with the counters and byte
// totals the ratio checks work on. Loaded once, written back in place with
// the header marked as updated; bytes beyond the first 258 stay on disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/pcbfiles/le_types.h"
#include "platform/rt/pstring.h"

namespace pcb {

#pragma pack(push, 1)
// PCBoard's header: written back unchanged but for its last byte. The door
// itself reads nothing of it; the node tool shows the version and the size of
// the fixed record that PCBoard puts there, to tell a host that wrote another
// layout.
struct users_sys_header {
    le16 us_version;  // the BBS's version, 1450 for PCBoard 14.5
    std::uint8_t pcb_2[4];
    le16 us_record_size;  // size of the fixed record that follows: 218
    std::uint8_t pcb_8[31];
    std::uint8_t us_updated;  // 1 tells PCBoard the door changed the record
};

// The caller's fixed user record; PCBoard fixed this layout.
struct users_sys_rec {
    std::uint8_t pcb_0[105];
    le16s us_security;  // security level
    le16 us_calls;      // calls made
    std::uint8_t pcb_109[1];
    le16s us_uploads;      // files uploaded
    le16s us_downloads;    // files downloaded
    le32s us_bytes_today;  // bytes downloaded today; negative = a credit
    std::uint8_t pcb_118[70];
    le32s us_bytes_down;  // total bytes downloaded
    le32s us_bytes_up;    // total bytes uploaded
    std::uint8_t pcb_196[18];
    le32s us_messages;  // messages written
};
#pragma pack(pop)

static_assert(sizeof(users_sys_header) == 40);
static_assert(offsetof(users_sys_header, us_version) == 0);
static_assert(offsetof(users_sys_header, us_record_size) == 6);
static_assert(offsetof(users_sys_header, us_updated) == 39);
static_assert(sizeof(users_sys_rec) == 218);
static_assert(alignof(users_sys_rec) == 1);
static_assert(offsetof(users_sys_rec, us_security) == 105);
static_assert(offsetof(users_sys_rec, us_calls) == 107);
static_assert(offsetof(users_sys_rec, us_uploads) == 110);
static_assert(offsetof(users_sys_rec, us_downloads) == 112);
static_assert(offsetof(users_sys_rec, us_bytes_today) == 114);
static_assert(offsetof(users_sys_rec, us_bytes_down) == 188);
static_assert(offsetof(users_sys_rec, us_bytes_up) == 192);
static_assert(offsetof(users_sys_rec, us_messages) == 214);

}  // namespace pcb

// USERS.SYS as this run holds it.
struct users_sys_state {
    pcb::users_sys_header users_sys_header = {};
    pcb::users_sys_rec users_sys_rec = {};
    // The DOS handle while one of the two operations has the file open; -1
    // otherwise.
    std::int16_t users_sys_handle = -1;
};
extern users_sys_state usersys;

// Zero bytes in both records, no handle.
void reset_users_sys();

// system_dir followed directly by "\users.sys" (no path join, case kept).
pstring<64> users_sys_name();

// Reads the header and the record. "Can't open USERS.SYS!" and "USERS.SYS
// header read error!" end the process with exit code 0 (serial port shut
// first); "USERS.SYS record read error!" keeps the bytes read and goes on.
void load_users_sys();
// Marks the header as updated and writes header and record over the first
// 258 bytes of the file (opened for writing, neither created nor
// truncated). "Can't open USERS.SYS!" ends the process with exit code 0.
void save_users_sys();
