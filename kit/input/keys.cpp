#include "kit/input/keys.h"

#include <cstdint>
#include <string_view>

#include "kit/input/time_limits.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/support/clocks.h"
#include "kit/support/texts.h"

bool call_ended = false;
std::int16_t logoff_state = -99;
char activity_code = '0';

// TODO(#5): stand-in until the serial driver and the carrier watch land; with
// no port there is no carrier to lose.
void check_carrier() {}

// TODO(#5): stand-in until the serial driver lands; there is no DTR to drop.
void hang_up() {}

// TODO(#5): stand-in until the serial driver lands; there is no modem to talk
// to.
void off_hook() {}

namespace {

// Minutes the caller may still stay before having to be off for the event
// (its margin included); an event earlier in the day than the logon is the
// next day's.
std::int32_t minutes_to_event() {
    std::string_view at = pcbdat_config.event_time.view();
    std::int32_t logon = pcbsys_rec.ps_logon_minute.get();
    std::string_view minutes = at.size() > 3 ? at.substr(3, 2) : std::string_view();
    std::int32_t event = 60 * digits_long(at.substr(0, 2)) + digits_long(minutes);
    if (event < logon) event += 1440;
    std::int32_t now = minutes_now();
    if (now < logon) now += 1440;
    return event - (now + pcbdat_config.event_margin);
}

}  // namespace

// TODO(stand-in): until the time limits land, the event is tested but never
// cuts the caller's time, and the reduction notice is never shown.
bool check_event(int mode) {
    if (!pcbdat_config.event_active) return false;
    if (mode == 1) return time_left() >= minutes_to_event();
    return minutes_to_event() + pcbdat_config.event_margin < 1;
}
