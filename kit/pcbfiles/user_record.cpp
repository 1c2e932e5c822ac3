/*
 * Carries the caller's USERS record between disk and memory and sets the door's security level and
 * conference from it. Loading needs the PCBOARD.SYS record and PCBOARD.DAT settings in place
 * first: they supply the record number and file path. Saving writes the whole in-memory record
 * back under that same number.
 */
#include "kit/pcbfiles/user_record.h"

#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/record_io.h"
#include "kit/support/heap_strings.h"
#include "kit/support/texts.h"

constinit user_record_state user;

void reset_user_rec() {
    user = {};
}

// Record numbers count from 1, the record index from 0; a number of 0 wraps
// to an index far past any end of file and is refused as such.
void read_user_rec(void* buffer, std::uint16_t n) {
    read_record(heap_view(pcbdat_config.users_file_name), static_cast<std::uint16_t>(n - 1), buffer,
                user_rec_size);
}

void write_user_rec(const void* buffer, std::uint16_t n) {
    write_record(heap_view(pcbdat_config.users_file_name), static_cast<std::uint16_t>(n - 1),
                 buffer, user_rec_size);
}

bool user_expired(std::string_view expire_date, std::string_view today) {
    if (!expire_date.empty() && expire_date[0] == '0') return false;
    // An expiry date equal to today still counts as valid; a blank one sorts below the digits and
    // so counts as expired.
    return expire_date < today;
}

void load_user_rec() {
    read_user_rec(&user.user_rec, pcbsys.pcbsys_rec.ps_user_record.get());

    door.security_level = user.user_rec.ur_security;
    if (pcbdat_config.subscription_mode &&
        user_expired(field_text(user.user_rec.ur_expire_date), today_yymmdd())) {
        // Only the door's working level changes; ur_security keeps its value for the write back.
        door.security_level = user.user_rec.ur_expired_security;
    }

    std::int16_t conference = user.user_rec.ur_last_conf;
    if (conference == 255) conference = user.user_rec.ur_last_conf_word.get();
    // The word is signed, so it can be negative. With a highest conference of 200, a stored 300
    // becomes 0.
    if (conference < 0 || conference > pcbdat_config.highest_conference) conference = 0;
    door.current_conference = conference;

    door.caller_name = field_trimmed(pcbsys.pcbsys_rec.ps_full_name);
}

void save_user_rec() {
    door.current_conference = 0;
    write_user_rec(&user.user_rec, pcbsys.pcbsys_rec.ps_user_record.get());
}
