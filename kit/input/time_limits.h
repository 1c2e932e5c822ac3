// The caller's time budget in whole minutes of the day, from the DOS clock:
// minutes online since logon (a call that passes midnight adds 1440) and the
// minutes left, which are kept in PCBOARD.SYS so that PCBoard sees the door's
// view when the caller returns to it.
#pragma once

#include <cstdint>

// Minutes since ps_logon_minute.
std::int16_t minutes_online();
// ps_time_allowed - minutes_online + the conference, credit and extra
// minutes; also stored in ps_minutes_left. May be zero or negative.
std::int16_t time_left();
