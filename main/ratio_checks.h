// The ratio checks for the caller's row of the level table: the message and
// file ratios (each shows its display file when exceeded), and otherwise the
// download allowance from the byte ratio and the cap. The result goes back to
// PCBoard as the K limit in PCBOARD.SYS and as a negative count of bytes
// downloaded today in USERS.SYS.
#pragma once

#include <cstdint>

// Results of the two checks.
extern bool message_ratio_exceeded;
extern bool file_ratio_exceeded;
// Bytes the caller may still download; negative when over the byte ratio.
extern std::int32_t download_allowance;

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
