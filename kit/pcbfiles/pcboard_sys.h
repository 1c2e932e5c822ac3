// PCBOARD.SYS, PCBoard's record of the caller and the node while the door
// runs: read at door start (remote runs), kept in memory for the other units
// to read and change, and written back before the door returns. Every byte the
// kit does not interpret goes back to PCBoard as it was read, and so does
// whatever follows the record in the file (up to 1000 bytes).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kit/pcbfiles/le_types.h"

namespace pcb {

// PCBoard fixed this layout. Text fields are space-padded without a length
// byte; switches hold "-1" for on (" 0" off).
#pragma pack(push, 1)
struct pcbsys_rec {
    char ps_display[2];          // local display on
    char ps_printer[2];          // printer on
    char ps_page_bell[2];        // page bell
    char ps_alarm[2];            // caller alarm
    char ps_sysop_flag;          // ' ', 'N' or 'X' (PCBoard ends after the call)
    char ps_error_corrected[2];  // first byte of the caller area
    char ps_graphics;            // 'Y' ANSI, 'N' none, '7' seven-bit line
    std::uint8_t pcb_12[1];
    char ps_port_speed[5];
    char ps_connect_speed[5];  // "Local" for the local console
    le16 ps_user_record;       // record number in the USERS file, from 1
    char ps_first_name[15];
    std::uint8_t pcb_40[12];
    le16s ps_logon_minute;  // minute of the day at logon
    le16s ps_extra_minutes;
    char ps_logon_time[5];  // HH:MM
    le16s ps_time_allowed;  // minutes allowed for the call
    le16s ps_daily_k;       // download allowance in K; 32767 = unlimited
    std::uint8_t ps_exit_conference;
    std::uint8_t pcb_66[10];
    le16s ps_conf_minutes;
    le16s ps_credit_minutes;
    char ps_language[4];  // language extension of display files
    char ps_full_name[25];
    le16s ps_minutes_left;
    std::uint8_t pcb_111[31];
    le16 ps_conference;  // set from the USERS record at every save
};
#pragma pack(pop)

static_assert(sizeof(pcbsys_rec) == 144);
static_assert(alignof(pcbsys_rec) == 1);
static_assert(offsetof(pcbsys_rec, ps_display) == 0);
static_assert(offsetof(pcbsys_rec, ps_printer) == 2);
static_assert(offsetof(pcbsys_rec, ps_page_bell) == 4);
static_assert(offsetof(pcbsys_rec, ps_alarm) == 6);
static_assert(offsetof(pcbsys_rec, ps_sysop_flag) == 8);
static_assert(offsetof(pcbsys_rec, ps_error_corrected) == 9);
static_assert(offsetof(pcbsys_rec, ps_graphics) == 11);
static_assert(offsetof(pcbsys_rec, ps_port_speed) == 13);
static_assert(offsetof(pcbsys_rec, ps_connect_speed) == 18);
static_assert(offsetof(pcbsys_rec, ps_user_record) == 23);
static_assert(offsetof(pcbsys_rec, ps_first_name) == 25);
static_assert(offsetof(pcbsys_rec, ps_logon_minute) == 52);
static_assert(offsetof(pcbsys_rec, ps_extra_minutes) == 54);
static_assert(offsetof(pcbsys_rec, ps_logon_time) == 56);
static_assert(offsetof(pcbsys_rec, ps_time_allowed) == 61);
static_assert(offsetof(pcbsys_rec, ps_daily_k) == 63);
static_assert(offsetof(pcbsys_rec, ps_exit_conference) == 65);
static_assert(offsetof(pcbsys_rec, ps_conf_minutes) == 76);
static_assert(offsetof(pcbsys_rec, ps_credit_minutes) == 78);
static_assert(offsetof(pcbsys_rec, ps_language) == 80);
static_assert(offsetof(pcbsys_rec, ps_full_name) == 84);
static_assert(offsetof(pcbsys_rec, ps_minutes_left) == 109);
static_assert(offsetof(pcbsys_rec, ps_conference) == 142);

}  // namespace pcb

inline constexpr std::uint16_t pcbsys_size = 144;
inline constexpr std::uint16_t pcbsys_ext_size = 1000;
// The caller area that blank_pcboard_sys clears: bytes 9 to 127.
inline constexpr std::size_t pcbsys_blank_first = 9;
inline constexpr std::size_t pcbsys_blank_last = 127;

// The record before any load: all 144 bytes spaces, then ps_display "-1",
// ps_connect_speed "Local", ps_port_speed "19200" (a LOCAL run keeps it).
constexpr pcb::pcbsys_rec pcbsys_start_rec() {
    std::array<std::uint8_t, sizeof(pcb::pcbsys_rec)> spaces{};
    spaces.fill(' ');
    auto r = std::bit_cast<pcb::pcbsys_rec>(spaces);
    set_field(r.ps_display, "-1");
    set_field(r.ps_connect_speed, "Local");
    set_field(r.ps_port_speed, "19200");
    return r;
}

// PCBOARD.SYS as this run holds it, and what it read of the file.
struct pcboard_sys_state {
    // The record as loaded (the first 144 bytes of the file).
    pcb::pcbsys_rec pcbsys_rec = pcbsys_start_rec();
    // What followed the record in the file, written back unchanged.
    std::uint8_t pcbsys_ext[pcbsys_ext_size] = {};
    // Bytes read into each buffer, and written back; 144 and 0 before any load.
    std::uint16_t pcbsys_len = pcbsys_size;
    std::uint16_t pcbsys_ext_len = 0;
};
extern pcboard_sys_state pcbsys;

// The start values: all 144 bytes spaces, then ps_display "-1",
// ps_connect_speed "Local", ps_port_speed "19200"; pcbsys_ext zero bytes,
// pcbsys_len 144, pcbsys_ext_len 0. (A LOCAL run keeps these.)
void reset_pcboard_sys();

// The raw read of pcboard_sys_path: open failure is fatal (code 9990); the
// record is zero-filled first, so a short file leaves zero bytes, and only
// what was read is counted (a failed read counts 0).
void read_pcboard_sys();
// read_pcboard_sys, the check that a caller is logged in (fatal when not,
// after deleting $DOOR.BAT for run modes '-', 'N' and 'R'), then local_mode,
// caller_speed, ansi_mode, caller_first_name and caller_language.
void load_pcboard_sys();
// Writes pcbsys_len bytes of the record and pcbsys_ext_len bytes of
// pcbsys_ext, with ps_conference taken from the USERS record. The new file
// is written under a temporary name of this run's own and then put in place
// of the old one, keeping its mode, owner and group, so a failed write leaves
// the old file whole. Where that cannot be done (no new file allowed in the
// directory, no room for a second copy, ...) the file is rewritten in place
// as a DOS create and write would: a read-only file is refused (code 112), a
// short write is the write-failure error. A file that already holds exactly
// these bytes (and no more) is left alone, unless it is read-only or open to
// someone who keeps writers out, which go the way above.
void save_pcboard_sys();
// Spaces over the caller area (bytes 9 to 127), then save_pcboard_sys.
void blank_pcboard_sys();
// Whether the record shows no logged-in caller: the full name starts with a
// blank or control character, or the record number bytes are "  " or "-1".
bool pcbsys_not_logged_in();
