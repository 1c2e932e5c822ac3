// The ratio checks for the caller's row of the level table: the message and
// file ratios (each shows its display file when exceeded), and otherwise the
// download allowance from the byte ratio and the cap. The result goes back to
// PCBoard as the K limit in PCBOARD.SYS and as a negative count of bytes
// downloaded today in USERS.SYS.
#pragma once

#include <cstdint>
#include <string>

// The run's own values for the door log and the outcome file, kept when
// they are computed: the message parameters are reused by later messages
// (a fatal error's file name, a protected file's area) and PCBOARD.SYS is
// blanked when the call ends inside the door, so neither can be read back.
struct ratio_run_values {
    // The row's ratios as their macros show them, leading blanks cut; empty
    // until the row is enforced.
    std::string byte_ratio, file_ratio, message_ratio;
    // Whether the allowance was computed, and its K as ps_daily_k takes it.
    bool allowance_computed = false;
    std::int16_t allowance_k = 0;
};

// What the checks found for the caller's row.
struct ratio_checks_state {
    // Results of the two checks.
    bool message_ratio_exceeded = false;
    bool file_ratio_exceeded = false;
    // Bytes the caller may still download; negative when over the byte ratio.
    std::int32_t download_allowance = 0;
    ratio_run_values ratio_run;
};
extern ratio_checks_state ratios;

// The start values: neither ratio exceeded, no allowance.
void reset_ratio_checks();

// The whole check for ratio_level: the ratios into param_2..param_4,
// param_8s 0, both ratio checks, the allowance when neither is exceeded
// (else us_bytes_today 0), then PCBOARD.SYS and USERS.SYS saved.
void enforce_ratios();
// Calls per message written against message_ratio.
void check_message_ratio();
// Files down per file up against file_ratio.
void check_file_ratio();
// The allowance from byte_ratio and max_allowance (each truncated to 32 bits
// where used; beyond that range run-time error 207), shown with the
// allowance display file, then into ps_daily_k (K) and us_bytes_today.
void compute_byte_allowance();
