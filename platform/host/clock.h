// The platform clock: local wall time for the DOS date and time services and
// the BIOS tick. The program runs on the host's real clock (so faketime works);
// tests install a manual clock and move it by hand.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

struct local_time {
    int year, month, day;      // 1980.., 1..12, 1..31
    int hour, minute, second;  // 0..23, 0..59, 0..59
    int millisecond;           // 0..999
    int day_of_week;           // 0 = Sunday
};

class clock {
  public:
    virtual ~clock() = default;
    virtual local_time now() = 0;
    // Milliseconds on a clock that only moves forward, from any start: what
    // the serial pump paces and times out by. Far cheaper than now().
    virtual std::int64_t monotonic_ms() = 0;
    // The same clock read cheaply, in steps of a few milliseconds: enough to
    // tell whether time has moved since the last look.
    virtual std::int64_t coarse_ms() = 0;
    // Lets up to ms milliseconds pass while nothing is to be done. The real
    // clock waits in poll() on the registered descriptors (returns early when
    // one is ready); a manual clock simply moves on by ms.
    virtual void idle(int ms) = 0;
};

// The clock in use; the real clock unless a test installed another.
clock& current_clock();
void set_clock(clock* c);  // nullptr restores the real clock

// Which clock the platform reads.
struct clock_state {
    clock* installed = nullptr;  // nullptr: the real clock
};
namespace detail {
extern clock_state clocks;
}  // namespace detail

// The host's monotonic clock itself, whatever clock is installed: the one
// reading of it in the platform, for the real clock and for timing what
// happens on the host alone (a far end's stale block, a terminal's redraw, a
// wait for a caller), which a test's clock must not hold still. The coarse
// reading is cheaper, in steps of a few milliseconds.
std::int64_t real_monotonic_us();
std::int64_t real_monotonic_ms();
std::int64_t real_monotonic_coarse_ms();

// current_clock().coarse_ms(), without a call through the clock when it is
// the real one: what the serial pump asks at every safe point.
inline std::int64_t current_coarse_ms() {
    return detail::clocks.installed != nullptr ? detail::clocks.installed->coarse_ms()
                                               : real_monotonic_coarse_ms();
}

// KESTREL_CLOCK's text, "YYYY-MM-DD HH:MM" with optional ":SS" (a "T" may
// stand for the space; a field may have fewer digits, or blanks before it), as
// local milliseconds since 1970; nothing for any other text or a field out of
// range.
std::optional<std::int64_t> parse_clock_setting(const char* text);

// A clock that only moves when told to, or when the door idles.
class manual_clock : public clock {
  public:
    manual_clock(int year, int month, int day, int hour, int minute, int second, int ms = 0);
    local_time now() override;
    // The manual time itself: a test moves both clocks at once.
    std::int64_t monotonic_ms() override { return ms_since_epoch_; }
    std::int64_t coarse_ms() override { return ms_since_epoch_; }
    void idle(int ms) override;
    void set(int year, int month, int day, int hour, int minute, int second, int ms = 0);
    void advance(std::int64_t ms);
    // Milliseconds that idle() has let pass in all.
    std::int64_t idled_ms() const { return idled_; }
    int idle_calls() const { return idle_calls_; }

  private:
    std::int64_t ms_since_epoch_;  // local time, days since 1970-01-01 * 86400000 + ms
    std::int64_t idled_ = 0;
    int idle_calls_ = 0;
};

// Descriptors that end an idle wait when they become readable (the line's
// far end, the keyboard). events as for poll().
void add_idle_fd(int fd, short events);
void remove_idle_fd(int fd);
// Whether the last idle wait found fd ready (readable, hung up); the answer
// is used up. A reader that rations its questions asks at once then.
bool take_idle_ready(int fd);
// Whether the last idle wait of the host's clock watched fd and found
// nothing there, and when that wait ended (real_monotonic_us); the answer
// is used up. A reader that rations its questions counts that as a look.
bool take_idle_quiet(int fd, std::int64_t& since_us);

// A device that still has work of its own (bytes to shift out on a paced
// line, a screen to redraw) says how soon it must run again: the next idle
// wait, of either clock, lasts at most that long. The shortest request since
// the last idle wait counts; the wait uses it up.
void wake_within(int ms);
// The wait an idle of ms milliseconds may last after the requests above (and
// uses them up); for clocks.
int bounded_idle_ms(int ms);

// No descriptor in the idle set and no wake-up request, as at the start.
// The clock in use stays: it is the host's (or the test's), not the machine's.
void reset_idle();

}  // namespace host
