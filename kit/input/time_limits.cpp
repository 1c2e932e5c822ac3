#include "kit/input/time_limits.h"

#include <cstdint>
#include <string_view>

#include "kit/console/chat.h"
#include "kit/door/door_state.h"
#include "kit/input/keys.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/support/clocks.h"

namespace {

constexpr std::int16_t no_event = 9999;
constexpr std::int16_t minutes_per_day = 1440;
// The warnings start below this many minutes.
constexpr std::int16_t warning_minutes = 5;

// The time limits' state: what has been told the caller, and the guards of
// the two checks that can call themselves again. Each field's initialiser is
// its start value.
struct time_limits_state {
    // The notice that an event cuts the time is still to be shown.
    bool event_notice_pending = true;
    // The minutes left at the last disconnect warning (99: none given yet).
    std::int16_t last_warned_minutes = 99;
    bool time_check_busy = false;
    bool credit_busy = false;
};
constinit time_limits_state limits;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The event time of PCBOARD.DAT as a minute of the day, or -1 when its hour
// and minute characters are not digits: a time that cannot be read is no
// reason to cut a caller's time.
int event_minute() {
    const std::string_view at = pcbdat_config.event_time.view();
    if (at.size() < 5 || !is_digit(at[0]) || !is_digit(at[1]) || !is_digit(at[3]) ||
        !is_digit(at[4]))
        return -1;
    return 60 * ((at[0] - '0') * 10 + (at[1] - '0')) + (at[3] - '0') * 10 + (at[4] - '0');
}

bool event_known() {
    return pcbdat_config.event_active && event_minute() >= 0;
}

// The caller's minutes are brought down to the minutes before the event (at
// every check, so that time added later cannot pass it).
void event_cut() {
    if (!event_known() || pcbdat_config.event_keeps_time) return;
    const std::int16_t left = time_left();
    const std::int16_t to_event = minutes_to_event();
    if (left <= to_event) return;
    if (limits.event_notice_pending) {
        display_line(
            "$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ "
            "minutes.",
            {.param_5w = static_cast<std::uint16_t>(to_event)});
        limits.event_notice_pending = false;
    }
    const std::int32_t cut = std::int32_t{to_event} - pcbsys.pcbsys_rec.ps_minutes_left.get();
    pcbsys.pcbsys_rec.ps_conf_minutes.set(
        static_cast<std::int16_t>(pcbsys.pcbsys_rec.ps_conf_minutes.get() + cut));
}

}  // namespace

void reset_time_limits() {
    limits = {};
}

std::int16_t minutes_online() {
    std::int32_t now = minutes_now();
    std::int32_t logon = pcbsys.pcbsys_rec.ps_logon_minute.get();
    // A call that began before midnight: today's minutes count from 1440.
    if (now < logon) now += minutes_per_day;
    return static_cast<std::int16_t>(now - logon);
}

std::int16_t time_left() {
    // 16-bit sums as the door always made them: a wild record wraps, it does
    // not stop the door.
    std::int32_t left = std::int32_t{pcbsys.pcbsys_rec.ps_time_allowed.get()} - minutes_online() +
                        pcbsys.pcbsys_rec.ps_conf_minutes.get() +
                        pcbsys.pcbsys_rec.ps_credit_minutes.get() +
                        pcbsys.pcbsys_rec.ps_extra_minutes.get();
    auto result = static_cast<std::int16_t>(left);
    pcbsys.pcbsys_rec.ps_minutes_left.set(result);
    return result;
}

std::int16_t minutes_to_event() {
    if (!event_known()) return no_event;
    const std::int32_t logon = pcbsys.pcbsys_rec.ps_logon_minute.get();
    std::int32_t event = event_minute();
    if (event < logon) event += minutes_per_day;
    std::int32_t now = minutes_now();
    if (now < logon) now += minutes_per_day;
    now += pcbdat_config.event_margin;
    return static_cast<std::int16_t>(event - now);
}

bool check_event(int mode) {
    if (!event_known()) return false;
    event_cut();
    if (mode == 1) return time_left() >= minutes_to_event();
    return minutes_to_event() + pcbdat_config.event_margin < 1;
}

void check_time_limit() {
    if (limits.time_check_busy) return;
    limits.time_check_busy = true;
    if ((door.run_mode == '-' || door.run_mode == 'N') && !chat.chat_active && time_left() <= 0 &&
        !input.call_ended) {
        input.call_ended = true;
        newline();
        log_message("Time Limit Exceeded!", true);
    }
    limits.time_check_busy = false;
}

void show_time_left() {
    display_text("$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void add_credit_seconds(std::int32_t seconds) {
    if (limits.credit_busy) return;
    limits.credit_busy = true;
    const std::int32_t minutes = seconds / 60;
    pcbsys.pcbsys_rec.ps_credit_minutes.set(
        static_cast<std::int16_t>(pcbsys.pcbsys_rec.ps_credit_minutes.get() + minutes));
    if (minutes > 0) check_event(1);
    limits.credit_busy = false;
}

void disconnect_warning() {
    const std::int16_t left = time_left();
    if (left == limits.last_warned_minutes || door.run_mode != '-') return;
    limits.last_warned_minutes = left;
    if (left >= warning_minutes) return;
    clear_line(0);
    display_text("$RED$Warning: Automatic disconnect in ($5W$) minute",
                 {.param_5w = static_cast<std::uint16_t>(left < 0 ? 0 : left)});
    display_raw_line(left == 1 ? "! " : "s! ");
    beep();
    force_redraw();
}
