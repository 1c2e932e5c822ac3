#include "kit/input/time_limits.h"

#include <cstdint>

#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/support/clocks.h"

std::int16_t minutes_online() {
    std::int32_t now = minutes_now();
    std::int32_t logon = pcbsys_rec.ps_logon_minute.get();
    // A call that began before midnight: today's minutes count from 1440.
    if (now < logon) now += 1440;
    return static_cast<std::int16_t>(now - logon);
}

std::int16_t time_left() {
    // 16-bit sums as the door always made them: a wild record wraps, it does
    // not stop the door.
    std::int32_t left = std::int32_t{pcbsys_rec.ps_time_allowed.get()} - minutes_online() +
                        pcbsys_rec.ps_conf_minutes.get() + pcbsys_rec.ps_credit_minutes.get() +
                        pcbsys_rec.ps_extra_minutes.get();
    auto result = static_cast<std::int16_t>(left);
    pcbsys_rec.ps_minutes_left.set(result);
    return result;
}
