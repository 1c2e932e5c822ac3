// The caller's time budget in whole minutes of the day, from the DOS clock:
// minutes online since logon (a call that passes midnight adds 1440) and the
// minutes left, which are kept in PCBOARD.SYS so that PCBoard sees the door's
// view when the caller returns to it. A scheduled event cuts the time short,
// the call ends when the minutes run out, and the last five minutes are
// announced while the caller types.
#pragma once

#include <cstdint>

// The start values: the event notice not yet shown, no warning given yet,
// nothing busy.
void reset_time_limits();

// Minutes since ps_logon_minute.
std::int16_t minutes_online();
// ps_time_allowed - minutes_online + the conference, credit and extra
// minutes; also stored in ps_minutes_left. May be zero or negative.
std::int16_t time_left();
// Minutes the caller may still stay before having to be off for the event
// (its margin included); an event earlier in the day than the logon is the
// next day's. 9999 with no event active, or when PCBOARD.DAT's event time
// cannot be read as HH:MM digits.
std::int16_t minutes_to_event();
// Applies the event cut, then mode 1: whether the scheduled event limits the
// call; mode 0: whether the event time itself has come. False when no event
// is active (or its time cannot be read).
bool check_event(int mode);
// Ends the call with "Time Limit Exceeded!" when the minutes have run out
// (run modes '-' and 'N', not during chat).
void check_time_limit();
// The minutes left in front of a prompt, in yellow with the number in red.
void show_time_left();
// Sysop time: whole minutes of seconds (toward zero) onto the credit
// minutes; time added is cut back to the event again.
void add_credit_seconds(std::int32_t seconds);
// In the last five minutes (run mode '-'), once for each new value of the
// minutes left: the open prompt erased, "Warning: Automatic disconnect in
// (n) minute(s)! ", a bell, and the prompt drawn again.
void disconnect_warning();
