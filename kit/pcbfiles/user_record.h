// The caller's record in PCBoard's USERS file (whose path PCBOARD.DAT gives):
// 400 fixed bytes per caller, record N at byte (N - 1) x 400. Read at door
// start, held for the run, written back whole by close_door; the reads and
// writes are the checked record I/O of the fatal-error unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/pcbfiles/le_types.h"
#include "kit/support/reals.h"

namespace pcb {

// PCBoard fixed this layout. Texts are space-padded; dates are YYMMDD; byte
// counts are 8-byte BASIC doubles.
#pragma pack(push, 1)
struct user_rec {
    char ur_name[25];
    char ur_city[24];
    char ur_password[12];  // not interpreted, written back as read
    char ur_data_phone[13];
    char ur_home_phone[13];
    char ur_last_date[6];  // YYMMDD
    char ur_last_time[5];  // HH:MM
    char ur_expert;        // 'Y' = expert mode
    std::uint8_t pcb_99[2];
    char ur_scan_date[6];
    std::uint8_t ur_security;
    le16 ur_calls;
    std::uint8_t ur_page_length;  // 5 or less: no paging
    le16 ur_uploads;
    le16 ur_downloads;
    basic_double ur_bytes_today;
    char ur_comment[30];
    char ur_sysop_comment[30];
    le16s ur_minutes_today;
    char ur_expire_date[6];  // YYMMDD; a first '0' means no expiry
    std::uint8_t ur_expired_security;
    std::uint8_t ur_last_conf;  // 255: the number is in ur_last_conf_word
    std::uint8_t pcb_193[15];
    basic_double ur_bytes_down;
    basic_double ur_bytes_up;
    std::uint8_t pcb_224[169];
    std::uint8_t ur_conf_number;
    std::uint8_t ur_file_number;  // names the door's work files
    std::uint8_t pcb_395[1];
    le16s ur_extra_k;  // K added to the day's download limit
    le16s ur_last_conf_word;
};
#pragma pack(pop)

static_assert(sizeof(basic_double) == 8 && alignof(basic_double) == 1);
static_assert(sizeof(user_rec) == 400);
static_assert(alignof(user_rec) == 1);
static_assert(offsetof(user_rec, ur_name) == 0);
static_assert(offsetof(user_rec, ur_city) == 25);
static_assert(offsetof(user_rec, ur_password) == 49);
static_assert(offsetof(user_rec, ur_data_phone) == 61);
static_assert(offsetof(user_rec, ur_home_phone) == 74);
static_assert(offsetof(user_rec, ur_last_date) == 87);
static_assert(offsetof(user_rec, ur_last_time) == 93);
static_assert(offsetof(user_rec, ur_expert) == 98);
static_assert(offsetof(user_rec, ur_scan_date) == 101);
static_assert(offsetof(user_rec, ur_security) == 107);
static_assert(offsetof(user_rec, ur_calls) == 108);
static_assert(offsetof(user_rec, ur_page_length) == 110);
static_assert(offsetof(user_rec, ur_uploads) == 111);
static_assert(offsetof(user_rec, ur_downloads) == 113);
static_assert(offsetof(user_rec, ur_bytes_today) == 115);
static_assert(offsetof(user_rec, ur_comment) == 123);
static_assert(offsetof(user_rec, ur_sysop_comment) == 153);
static_assert(offsetof(user_rec, ur_minutes_today) == 183);
static_assert(offsetof(user_rec, ur_expire_date) == 185);
static_assert(offsetof(user_rec, ur_expired_security) == 191);
static_assert(offsetof(user_rec, ur_last_conf) == 192);
static_assert(offsetof(user_rec, ur_bytes_down) == 208);
static_assert(offsetof(user_rec, ur_bytes_up) == 216);
static_assert(offsetof(user_rec, ur_conf_number) == 393);
static_assert(offsetof(user_rec, ur_file_number) == 394);
static_assert(offsetof(user_rec, ur_extra_k) == 396);
static_assert(offsetof(user_rec, ur_last_conf_word) == 398);

}  // namespace pcb

inline constexpr std::uint16_t user_rec_size = 400;

// The caller's USERS record.
struct user_record_state {
    // The caller's record for the whole run.
    pcb::user_rec user_rec = {};
};
extern user_record_state user;

// 400 zero bytes in user_rec.
void reset_user_rec();

// Record number n (from 1) of the USERS file into / from buffer (400
// bytes). Every failure is fatal: can't open (9999 reading, 9998 writing), a
// record past the end of the file, a short transfer.
void read_user_rec(void* buffer, std::uint16_t n);
void write_user_rec(const void* buffer, std::uint16_t n);

// Whether an expiry date (YYMMDD) has passed on today (YYMMDD): not when it
// starts with '0', else when it compares lower as plain text.
bool user_expired(std::string_view expire_date, std::string_view today);

// Reads record ps_user_record, then security_level (the expired level when
// the subscription has run out), current_conference and caller_name (from
// PCBOARD.SYS's full name).
void load_user_rec();
// current_conference := 0, then writes the record back to ps_user_record.
void save_user_rec();
