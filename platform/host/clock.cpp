#include "platform/host/clock.h"

#include <poll.h>
#include <time.h>

#include <cstdlib>
#include <optional>

#include <vector>

namespace host {

namespace {

constexpr std::int64_t ms_per_day = 86400000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (the civil calendar
// counted in 400-year eras, so that no host time zone or table is involved).
// The month may lie outside 1..12 and the day outside the month: both carry.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    const std::int64_t carry = floor_div(m - 1, 12);
    y += carry;
    m -= carry * 12;  // now 1..12
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;                                   // 0..399
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // from March 1
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct civil {
    std::int64_t year;
    int month, day;
};

civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;                                       // 0..146096
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0..365
    const std::int64_t mp = (5 * doy + 2) / 153;                                     // 0..11
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

std::int64_t local_ms(int year, int month, int day, int hour, int minute, int second, int ms) {
    return days_from_civil(year, month, day) * ms_per_day + std::int64_t(hour) * 3600000 +
           std::int64_t(minute) * 60000 + std::int64_t(second) * 1000 + ms;
}

// The idle waits' set of descriptors and what the last wait found, with the
// devices' wake-up requests for the next.
struct idle_state {
    std::vector<pollfd> idle_fds;
    // For each of idle_fds: when the last real wait that watched it ended
    // with nothing there, -1 when it did not (or the answer was taken).
    std::vector<std::int64_t> idle_quiet_us;
    // The shortest wake-up a device asked for since the last idle wait; -1
    // none.
    int wake_request_ms = -1;
};
constinit idle_state waits;

// The fields of the second last asked for: a clock read many times a second
// asks for the same one again and again.
struct second_cache {
    bool held = false;
    std::int64_t second = 0;
    local_time fields{};
};

local_time time_of_local_ms(std::int64_t ms_since_epoch, second_cache* cache = nullptr) {
    const std::int64_t second = floor_div(ms_since_epoch, 1000);
    if (cache != nullptr && cache->held && cache->second == second) {
        local_time t = cache->fields;
        t.millisecond = int(ms_since_epoch - second * 1000);
        return t;
    }
    const std::int64_t days = floor_div(ms_since_epoch, ms_per_day);
    const std::int64_t in_day = ms_since_epoch - days * ms_per_day;
    const civil c = civil_from_days(days);
    local_time t{};
    t.year = int(c.year);
    t.month = c.month;
    t.day = c.day;
    t.hour = int(in_day / 3600000);
    t.minute = int(in_day / 60000 % 60);
    t.second = int(in_day / 1000 % 60);
    t.millisecond = int(in_day % 1000);
    // 1970-01-01 was a Thursday.
    t.day_of_week = int(days + 4 - floor_div(days + 4, 7) * 7);
    if (cache != nullptr) *cache = {true, second, t};
    return t;
}

// A number of the setting as the C library's "%Nd" takes it: blanks
// skipped, then a sign and digits, width characters at most (the sign
// counts). The door starts with the setting in every test run; the C
// library's scanner is a large piece of code to bring in for six numbers.
bool take_number(const char*& p, int width, int& value) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
        --width;
    }
    int v = 0, digits = 0;
    for (; digits < width && *q >= '0' && *q <= '9'; ++q, ++digits) v = v * 10 + (*q - '0');
    if (digits == 0) return false;
    value = negative ? -v : v;
    p = q;
    return true;
}

}  // namespace

std::optional<std::int64_t> parse_clock_setting(const char* text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char* p = text;
    if (!take_number(p, 4, year) || *p++ != '-' || !take_number(p, 2, month) || *p++ != '-' ||
        !take_number(p, 2, day))
        return std::nullopt;
    const char sep = *p++;
    if ((sep != ' ' && sep != 'T') || !take_number(p, 2, hour) || *p++ != ':' ||
        !take_number(p, 2, minute))
        return std::nullopt;
    // The seconds are taken only when a number follows the colon.
    if (const char* s = p; *s == ':' && take_number(++s, 2, second)) p = s;
    if (*p != '\0') return std::nullopt;
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return local_ms(year, month, day, hour, minute, second, 0);
}

namespace {

// The host's own wall clock, in its local time zone (TZ and faketime apply),
// or, with KESTREL_CLOCK, the time given, moving on as the host's clock does.
class real_clock : public clock {
  public:
    local_time now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        int ms = int(ts.tv_nsec / 1000000);
        if (ms > 999) ms = 999;
        // KESTREL_CLOCK's time moves on by the host's own count of seconds:
        // the host's time zone, and its reading of the zone's file, have no
        // part in it.
        if (!offset_read_) read_offset(std::int64_t(ts.tv_sec) * 1000 + ms);
        if (offset_set_)
            return time_of_local_ms(std::int64_t(ts.tv_sec) * 1000 + ms + offset_ms_, &shifted_);
        // The host's conversion is costly; within one second it gives the
        // same fields.
        const time_t secs = ts.tv_sec;
        if (!tm_held_ || secs != tm_secs_) {
            tm_ok_ = localtime_r(&secs, &tm_) != nullptr;
            tm_secs_ = secs;
            tm_held_ = true;
            // A leap second shows as the last second of its minute.
            if (tm_ok_ && tm_.tm_sec > 59) tm_.tm_sec = 59;
        }
        if (!tm_ok_) return {1980, 1, 1, 0, 0, 0, 0, 2};
        const tm& t = tm_;
        return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min,         t.tm_sec,     ms,        t.tm_wday};
    }

    std::int64_t monotonic_ms() override { return real_monotonic_ms(); }
    std::int64_t coarse_ms() override { return real_monotonic_coarse_ms(); }

    void idle(int ms) override {
        // A signal ends the wait too: the door looks at its line (a hang-up
        // drops the carrier) and waits again if there is nothing to do.
        const int ready = poll(waits.idle_fds.empty() ? nullptr : waits.idle_fds.data(),
                               nfds_t(waits.idle_fds.size()), bounded_idle_ms(ms));
        const std::int64_t end = ready >= 0 ? real_monotonic_us() : -1;
        for (std::size_t i = 0; i < waits.idle_fds.size(); ++i)
            waits.idle_quiet_us[i] = ready >= 0 && waits.idle_fds[i].revents == 0 ? end : -1;
    }

  private:
    // The first reading fixes the distance to the time KESTREL_CLOCK gives
    // (from the host's seconds since 1970); from then on the clock runs at
    // the host's pace.
    void read_offset(std::int64_t host_ms) {
        offset_read_ = true;
        const char* setting = std::getenv("KESTREL_CLOCK");
        if (setting == nullptr) return;
        const std::optional<std::int64_t> start = parse_clock_setting(setting);
        if (!start) return;
        offset_ms_ = *start - host_ms;
        offset_set_ = true;
    }

    bool offset_read_ = false;
    bool offset_set_ = false;
    std::int64_t offset_ms_ = 0;
    bool tm_held_ = false;
    bool tm_ok_ = false;
    time_t tm_secs_ = 0;
    tm tm_{};
    second_cache shifted_;
};

real_clock the_real_clock;

}  // namespace

constinit clock_state detail::clocks;

std::int64_t real_monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::int64_t real_monotonic_ms() {
    return real_monotonic_us() / 1000;
}

std::int64_t real_monotonic_coarse_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

clock& current_clock() {
    return detail::clocks.installed != nullptr ? *detail::clocks.installed : the_real_clock;
}

void set_clock(clock* c) {
    detail::clocks.installed = c;
}

manual_clock::manual_clock(int year, int month, int day, int hour, int minute, int second, int ms)
    : ms_since_epoch_(local_ms(year, month, day, hour, minute, second, ms)) {}

local_time manual_clock::now() {
    return time_of_local_ms(ms_since_epoch_);
}

void manual_clock::idle(int ms) {
    ++idle_calls_;
    ms = bounded_idle_ms(ms);
    if (ms <= 0) return;
    ms_since_epoch_ += ms;
    idled_ += ms;
}

void manual_clock::set(int year, int month, int day, int hour, int minute, int second, int ms) {
    ms_since_epoch_ = local_ms(year, month, day, hour, minute, second, ms);
}

void manual_clock::advance(std::int64_t ms) {
    ms_since_epoch_ += ms;
}

void add_idle_fd(int fd, short events) {
    for (pollfd& p : waits.idle_fds) {
        if (p.fd == fd) {
            p.events = events;
            return;
        }
    }
    waits.idle_fds.push_back(pollfd{fd, events, 0});
    waits.idle_quiet_us.push_back(-1);
}

bool take_idle_ready(int fd) {
    for (pollfd& p : waits.idle_fds) {
        if (p.fd != fd) continue;
        const bool ready = p.revents != 0;
        p.revents = 0;
        return ready;
    }
    return false;
}

bool take_idle_quiet(int fd, std::int64_t& since_us) {
    for (std::size_t i = 0; i < waits.idle_fds.size(); ++i) {
        if (waits.idle_fds[i].fd != fd) continue;
        since_us = waits.idle_quiet_us[i];
        waits.idle_quiet_us[i] = -1;
        return since_us >= 0;
    }
    return false;
}

void wake_within(int ms) {
    if (ms < 0) ms = 0;
    if (waits.wake_request_ms < 0 || ms < waits.wake_request_ms) waits.wake_request_ms = ms;
}

int bounded_idle_ms(int ms) {
    if (ms < 0) ms = 0;
    if (waits.wake_request_ms >= 0 && waits.wake_request_ms < ms) ms = waits.wake_request_ms;
    waits.wake_request_ms = -1;
    return ms;
}

void reset_idle() {
    waits = {};
}

void remove_idle_fd(int fd) {
    for (std::size_t i = 0; i < waits.idle_fds.size(); ++i) {
        if (waits.idle_fds[i].fd == fd) {
            waits.idle_fds.erase(waits.idle_fds.begin() + std::ptrdiff_t(i));
            waits.idle_quiet_us.erase(waits.idle_quiet_us.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

}  // namespace host
