#include "kit/output/macros.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/door/door_state.h"
#include "kit/input/prompts.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/serial/com_port.h"
#include "kit/support/heap_strings.h"
#include "kit/support/reals.h"
#include "kit/support/texts.h"

constinit macro_state macros;

void set_message_params(const message_params& params) {
    if (params.param_2) macros.param_2 = *params.param_2;
    if (params.param_3) macros.param_3 = *params.param_3;
    if (params.param_4) macros.param_4 = *params.param_4;
    if (params.param_5w) macros.param_5w = *params.param_5w;
    if (params.param_6w) macros.param_6w = *params.param_6w;
    if (params.param_7l) macros.param_7l = *params.param_7l;
    if (params.param_8s) macros.param_8s = *params.param_8s;
}

void reset_macros() {
    macros = {};
}

namespace {

// Every value is cut to this before it goes into the text.
constexpr std::size_t value_max = 128;

using value_text = pstring<value_max>;

// A figure: decimal (at most 8 characters), grouped.
value_text number(std::int32_t v) {
    return group_digits(long_text(v));
}

// A BASIC double of bytes as whole K followed by "k", grouped. Within the
// 32-bit range this is the kit's kbytes_text; a larger count (a long-lived
// account past 2 GB) is shown from the real itself rather than stopping the
// door with a run-time error over a display figure.
value_text kbytes(const basic_double& d) {
    real48 r = double_to_real(d);
    constexpr double limit = 2147483647.0;
    double v = r.to_double();
    if (v > -limit && v < limit) return group_digits(kbytes_text(d));
    real48 k = (r / real48::from_long(1024)).int_part();
    string255 digits(real_to_text(k, 0, 0));
    digits += 'k';
    return group_digits(digits);
}

// A stored YYMMDD date as MM-DD-YY.
template <std::size_t N>
value_text date(const char (&field)[N]) {
    return yymmdd_to_mmddyy(std::string_view(field, N));
}

template <std::size_t N>
value_text stored(const char (&field)[N]) {
    return std::string_view(field, N);
}

template <std::size_t N>
value_text trimmed(const char (&field)[N]) {
    value_text t(std::string_view(field, N));
    trim_right(t);
    return t;
}

value_text trimmed(std::string_view text) {
    value_text t(text);
    trim_right(t);
    return t;
}

bool unlimited_k() {
    return pcbsys.pcbsys_rec.ps_daily_k.get() == 32767;
}

value_text byte_limit() {
    if (unlimited_k()) return "Unlimited";
    return group_digits(int_text(pcbsys.pcbsys_rec.ps_daily_k.get()) + 'k');
}

// The K still allowed today: the day's limit plus the caller's extra K, less
// what was downloaded today, held to 0..65535.
value_text bytes_left() {
    if (unlimited_k()) return "Unlimited";
    // ur_extra_k is an unsigned word here, whatever its sign bit.
    double allowed = (static_cast<double>(pcbsys.pcbsys_rec.ps_daily_k.get()) +
                      static_cast<std::uint16_t>(user.user_rec.ur_extra_k.get())) *
                     1024.0;
    double today = double_to_real(user.user_rec.ur_bytes_today).int_part().to_double();
    double k = (allowed - today) / 1024.0;
    std::int32_t left = k <= 0 ? 0 : k >= 65535 ? 65535 : static_cast<std::int32_t>(k);
    return group_digits(long_text(left) + 'k');
}

// Only the main board exists (the highest conference number is 0), and every
// caller is a member of it; there is no table of conference flags to read.
bool caller_in_conference(std::int32_t n) {
    return n == 0;
}

void clear_screen(string255& work, std::string_view name) {
    output.line_count = 1;
    replace_text(work, name, "\x1b[2J\x0c");
}

void clear_to_end(string255& work, std::string_view name) {
    replace_text(work, name, "\x1b[K");
}

void non_stop(string255& work, std::string_view name) {
    output.line_count = -30000;
    replace_text(work, name, "");
}

void more_action(string255& work, std::string_view name) {
    force_more();
    replace_text(work, name, "");
}

void wait_action(string255& work, std::string_view name) {
    press_enter();
    replace_text(work, name, "");
}

void beep_action(string255& work, std::string_view name) {
    beep();
    replace_text(work, name, "");
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "$IFMEMBER-n$": the digits after the prefix and the one character after
// them go; the prefix becomes "YES" for a conference the caller is a member
// of and "NO " otherwise. A conference number above the highest one known is
// not one the caller can be in, so it answers "NO " as well.
void conference_test(string255& work, std::string_view name) {
    std::size_t at = work.view().find(name);
    std::size_t digits = at + name.size();
    std::size_t end = digits;
    std::int32_t n = 0;
    bool too_big = false;
    while (end < work.size() && is_digit(work[end])) {
        if (!too_big) n = n * 10 + (work[end] - '0');
        if (n > 99999) too_big = true;
        ++end;
    }
    work.erase(digits, end - digits + 1);
    bool member = !too_big && n <= pcbdat_config.highest_conference && caller_in_conference(n);
    work.erase(at, name.size());
    work.insert(at, member ? "YES" : "NO ");
}

// "@X" and two hex digits: each distinct code in turn, up to ten occurrences
// at a time, becomes its colour sequence (empty with ANSI off, or for an
// invalid code, which is thus removed).
void colour_codes(string255& work, std::string_view name) {
    // Every round removes the "@" of at least one code; the bound only
    // guards against a sequence that brought an "@X" back.
    for (int round = 0; round < 255; ++round) {
        std::size_t at = work.view().find(name);
        if (at == std::string_view::npos) return;
        pstring<4> code(work.view().substr(at, 4));
        // A code cut short by the end of the text is invalid.
        pstring<30> sequence;
        if (code.size() == 4) sequence = x_code_sequence(code);
        replace_text(work, code, sequence);
    }
}

// An entry either replaces its name by a value or handles it itself.
using value_fn = value_text (*)();
using action_fn = void (*)(string255& work, std::string_view name);
struct macro_entry {
    std::string_view name;
    value_fn value = nullptr;
    action_fn action = nullptr;
};

template <int Index>
value_text colour() {
    return colour_word(Index);
}

// The scan order: the first pass runs from index 4 to the end, the second
// takes 0 to 3, so that the plain parameters go in last and nothing inside
// their values is expanded. "$DISP-" (index 0) is recognised and left alone.
// clang-format off
constexpr std::array<macro_entry, 71> macro_table = {{
    {"$DISP-"},
    {"$2$",          [] { return macros.param_2; }},
    {"$3$",          [] { return macros.param_3; }},
    {"$4$",          [] { return macros.param_4; }},
    {"$5W$",         [] { return value_text(group_digits(word_text(macros.param_5w))); }},
    {"$6W$",         [] { return value_text(group_digits(word_text(macros.param_6w))); }},
    {"$7L$",         [] { return value_text(group_digits(long_text(macros.param_7l))); }},
    {"$8S$",         [] { return value_text(group_digits(single_text(macros.param_8s))); }},
    {"$C$",          [] { return trimmed(pcbsys.pcbsys_rec.ps_connect_speed); }},
    {"$B$",          [] { return trimmed(pcbsys.pcbsys_rec.ps_port_speed); }},
    {"$N$",          [] { return number(serial.com_port); }},
    {"$R$",          [] { return value_text(work_files.result_file_name); }},
    // Not a path join: PCBoard's own spelling of the name file.
    {"$@$",          [] { return value_text("@" + door.system_dir + "\\$DOOR.NAM"); }},
    {"$FIRST$",      [] { return value_text(door.caller_first_name); }},
    {"$SCRATCH$",    [] { return value_text(work_files.scratch_name); }},
    {"$MAIL$",       [] { return value_text(work_files.mail_name); }},
    {"$SYSOP$",      [] { return trimmed(heap_view(pcbdat_config.sysop_name)); }},
    {"$NAME$",       [] { return value_text(door.caller_name); }},
    {"$CONF$",       [] { return number(user.user_rec.ur_conf_number); }},
    {"$TIME$",       [] { return number(pcbsys.pcbsys_rec.ps_minutes_left.get()); }},
    {"$NODE$",       [] { return trimmed(heap_view(pcbdat_config.node_number)); }},
    {"$CONFNUM$",    [] { return number(door.current_conference); }},
    {"@BOARDNAME@",  [] { return trimmed(heap_view(pcbdat_config.board_name)); }},
    {"@BYTELIMIT@",  byte_limit},
    {"@BYTESLEFT@",  bytes_left},
    {"@CITY@",       [] { return trimmed(user.user_rec.ur_city); }},
    {"@DATAPHONE@",  [] { return trimmed(user.user_rec.ur_data_phone); }},
    {"@DAYBYTES@",   [] { return kbytes(user.user_rec.ur_bytes_today); }},
    {"@DLBYTES@",    [] { return kbytes(user.user_rec.ur_bytes_down); }},
    {"@DLFILES@",    [] { return number(user.user_rec.ur_downloads.get()); }},
    {"@EXPDATE@",    [] { return date(user.user_rec.ur_expire_date); }},
    {"@FIRST@",      [] { return value_text(door.caller_first_name); }},
    {"@HOMEPHONE@",  [] { return trimmed(user.user_rec.ur_home_phone); }},
    // The current conference's name: never filled by this program.
    {"@INCONF@",     [] { return value_text(); }},
    {"@LASTDATEON@", [] { return date(user.user_rec.ur_last_date); }},
    {"@LASTTIMEON@", [] { return stored(user.user_rec.ur_last_time); }},
    // There is no message base to count the calls in.
    {"@NUMCALLS@",   [] { return value_text("-1"); }},
    {"@NUMTIMESON@", [] { return number(static_cast<std::int16_t>(user.user_rec.ur_calls.get())); }},
    {"@SECURITY@",   [] { return number(door.security_level); }},
    {"@SYSDATE@",    [] { return value_text(today_mmddyy()); }},
    {"@SYSTIME@",    [] { return value_text(now_hhmm()); }},
    {"@TIMELEFT@",   [] { return number(pcbsys.pcbsys_rec.ps_minutes_left.get()); }},
    {"@TIMELIMIT@",  [] { return number(pcbsys.pcbsys_rec.ps_time_allowed.get()); }},
    {"@TIMEUSED@",   [] { return number(minutes_online()); }},
    {"@UPBYTES@",    [] { return kbytes(user.user_rec.ur_bytes_up); }},
    {"@UPFILES@",    [] { return number(user.user_rec.ur_uploads.get()); }},
    {"@USER@",       [] { return value_text(door.caller_name); }},
    {"$LASTMSGNO$",  [] { return number(macros.msg_base.last_msg_number); }},
    {"$MSGCOUNT$",   [] { return value_text(group_digits(single_text(macros.msg_base.msg_count))); }},
    {"$YES$",        [] { return value_text("YES"); }},
    {"$NO$",         [] { return value_text("NO"); }},
    {"@EVENT@",      [] { return value_text(pcbdat_config.event_time); }},
    {"$RED$",        colour<1>},
    {"$GREEN$",      colour<2>},
    {"$YELLOW$",     colour<3>},
    {"$BLUE$",       colour<4>},
    {"$MAGENTA$",    colour<5>},
    {"$CYAN$",       colour<6>},
    {"$WHITE$",      colour<7>},
    {"$GRAY$",       colour<8>},
    {"$DEFAULT$",    colour<0>},
    {"@CLS@",        nullptr, clear_screen},
    {"$CLREOL$",     nullptr, clear_to_end},
    {"$NONSTOP$",    nullptr, non_stop},
    {"@MORE@",       nullptr, more_action},
    {"@WAIT@",       nullptr, wait_action},
    {"$IFMEMBER-",   nullptr, conference_test},
    {"$PLAY$",       [] { return value_text(door.home_dir); }},
    {"@X",           nullptr, colour_codes},
    {"@BEEP@",       nullptr, beep_action},
    {"@BPS@",        [] { return trimmed(pcbsys.pcbsys_rec.ps_connect_speed); }},
}};
// clang-format on

constexpr std::size_t longest_name = 12;

constexpr bool names_fit() {
    for (const macro_entry& e : macro_table) {
        if (e.name.empty() || e.name.size() > longest_name) return false;
    }
    return true;
}
static_assert(names_fit(), "macro names hold 1 to 12 characters");

// So at most one name begins at any position of a text.
constexpr bool no_name_starts_another() {
    for (const macro_entry& a : macro_table) {
        for (const macro_entry& b : macro_table) {
            if (a.name.size() < b.name.size() && b.name.starts_with(a.name)) return false;
        }
    }
    return true;
}
static_assert(no_name_starts_another(), "no macro name is the start of another");

// Index 4 ("$5W$") is the first of the first pass; a find at a higher index
// starts the pass over, at most this many times per text in all.
constexpr std::size_t first_pass_start = 4;
constexpr int restart_limit = 20;

// Every name begins with "$" or "@": the text is searched for those two
// characters only, and what may begin at one is looked up by the character
// after it.
constexpr std::size_t lead_index(char lead) {
    return lead == '$' ? 0 : 1;
}
constexpr std::size_t pair_index(char lead, char second) {
    return lead_index(lead) * 256 + static_cast<std::uint8_t>(second);
}

// The table indexes of the names that begin with one lead and one second
// character, in table order.
struct name_group {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 6> index{};
};
using name_groups = std::array<name_group, 512>;

constexpr name_groups make_name_groups() {
    name_groups groups{};
    for (std::size_t k = 0; k < macro_table.size(); ++k) {
        const std::string_view name = macro_table[k].name;
        name_group& g = groups[pair_index(name[0], name[1])];
        // More names of one pair than the group holds stop the build here.
        g.index.at(g.count) = static_cast<std::uint8_t>(k);
        ++g.count;
    }
    return groups;
}

constexpr bool names_begin_with_a_lead() {
    for (const macro_entry& e : macro_table) {
        if (e.name.size() < 2 || (e.name[0] != '$' && e.name[0] != '@')) return false;
    }
    return true;
}
static_assert(names_begin_with_a_lead(), "every name begins with $ or @ and one more character");

constexpr name_groups groups_by_pair = make_name_groups();

// The table entries whose names occur in a text, one bit per index.
class name_set {
  public:
    void add(std::size_t k) { bits_[k / 64] |= std::uint64_t{1} << (k % 64); }
    bool has(std::size_t k) const { return (bits_[k / 64] >> (k % 64) & 1) != 0; }
    bool empty() const { return (bits_[0] | bits_[1]) == 0; }
    // The lowest index from k on that is in the set; the table size if none.
    std::size_t next(std::size_t k) const {
        for (; k < macro_table.size(); k = (k / 64 + 1) * 64) {
            const std::uint64_t rest = bits_[k / 64] >> (k % 64);
            if (rest != 0) return k + static_cast<std::size_t>(std::countr_zero(rest));
        }
        return macro_table.size();
    }

  private:
    std::uint64_t bits_[2] = {0, 0};
};
static_assert(macro_table.size() <= 128, "the name set holds 128 entries");

// Bit j set: text byte base + j (j < 16, base + j below the length) is "$"
// or "@".
std::uint32_t lead_bits(const string255& text, std::size_t base) {
    const char* const p = text.data() + base;
    const std::size_t left = text.size() - base;
    std::uint32_t bits = 0;
#if defined(__SSE2__)
    // The string's 255 bytes of room may be read past its length.
    __m128i bytes;
    if (base + 16 <= string255::max_size) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        char last[16] = {};
        std::memcpy(last, p, left);
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    }
    const __m128i leads = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('$')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('@')));
    bits = static_cast<std::uint32_t>(_mm_movemask_epi8(leads));
#else
    for (std::size_t j = 0; j < 16 && j < left; ++j) {
        if (p[j] == '$' || p[j] == '@') bits |= std::uint32_t{1} << j;
    }
#endif
    if (left < 16) bits &= (std::uint32_t{1} << left) - 1;
    return bits;
}

// Where the names of the table occur in a text: each one's position and
// table index, in text order, and the set of the indexes. At most one name
// begins at a position, so these are all the occurrences of every name.
class name_hits {
  public:
    const name_set& found() const { return set_; }
    // Where the name of table index k occurs first from position from on;
    // npos when it does not.
    std::size_t next_at(std::size_t k, std::size_t from = 0) const {
        for (std::size_t h = 0; h < count_; ++h) {
            if (hits_[h].k == k && hits_[h].at >= from) return hits_[h].at;
        }
        return std::string_view::npos;
    }

    // Forgets the names found from position from on and looks there again;
    // those before it must be where they were.
    void scan(const string255& text, std::size_t from) {
        while (count_ > 0 && hits_[count_ - 1].at >= from) --count_;
        look(text, from, text.size());
        rebuild_set();
    }

    // The text's bytes at..at+old_size were replaced by new_size bytes, what
    // followed them moved along, and the text was cut at its maximum. A name
    // that begins after the new bytes is the one that began there before
    // (when it still fits); one that begins up to a name's length before
    // them, or among them, is looked for again.
    void respliced(const string255& text, std::size_t at, std::size_t old_size,
                   std::size_t new_size) {
        const std::size_t n = text.size();
        const std::size_t again_from = at >= longest_name - 1 ? at - (longest_name - 1) : 0;
        const std::size_t again_to = std::min(at + new_size, n);
        hit after[string255::max_size];
        std::size_t after_count = 0;
        for (std::size_t h = 0; h < count_; ++h) {
            if (hits_[h].at < at + old_size) continue;
            const std::size_t moved = hits_[h].at - old_size + new_size;
            // Cut off by the end of the text: no other name begins there.
            if (moved + macro_table[hits_[h].k].name.size() > n) continue;
            after[after_count++] = {static_cast<std::uint8_t>(moved), hits_[h].k};
        }
        while (count_ > 0 && hits_[count_ - 1].at >= again_from) --count_;
        look(text, again_from, again_to);
        std::copy(after, after + after_count, hits_ + count_);
        count_ += after_count;
        rebuild_set();
    }

  private:
    struct hit {
        std::uint8_t at;
        std::uint8_t k;
    };

    void rebuild_set() {
        set_ = name_set{};
        for (std::size_t h = 0; h < count_; ++h) set_.add(hits_[h].k);
    }

    // Adds the names that begin at positions from..to-1 (they may end
    // after to), in text order.
    void look(const string255& text, std::size_t from, std::size_t to) {
        const char* const p = text.data();
        const std::size_t n = text.size();
        // Sixteen bytes at a time; a name has two characters at least, so a
        // lead in the last byte starts none.
        const std::size_t last = std::min(to, n - std::min<std::size_t>(n, 1));
        for (std::size_t base = from; base < last; base += 16) {
            for (std::uint32_t bits = lead_bits(text, base); bits != 0; bits &= bits - 1) {
                const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(bits));
                if (i >= last) break;
                names_at(p, n, i);
            }
        }
    }

    // The name of the table that begins at p[i], a lead character, if any.
    void names_at(const char* p, std::size_t n, std::size_t i) {
        const name_group& g = groups_by_pair[pair_index(p[i], p[i + 1])];
        for (std::size_t j = 0; j < g.count; ++j) {
            const std::size_t k = g.index[j];
            const std::string_view name = macro_table[k].name;
            if (name.size() > n - i) continue;
            std::size_t m = 2;
            while (m < name.size() && p[i + m] == name[m]) ++m;
            if (m < name.size()) continue;
            hits_[count_++] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(k)};
            return;
        }
    }

    // One name at most per position of the text.
    hit hits_[string255::max_size];
    std::size_t count_ = 0;
    name_set set_;
};

// The first position at which two texts differ (the shorter one's length when
// one is the start of the other); npos when they are the same.
std::size_t first_difference(const char* a, std::size_t a_size, const string255& b) {
    const std::string_view x(a, a_size);
    const std::string_view y = b.view();
    const auto [at, unused] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (at == x.end() && x.size() == y.size()) return std::string_view::npos;
    return static_cast<std::size_t>(at - x.begin());
}

// The first occurrence of key in text (found at at) becomes with; the text is
// cut at 255.
void splice(string255& text, std::size_t at, std::size_t key_size, std::string_view with) {
    char* const d = text.data();
    const std::size_t tail_from = at + key_size;
    const std::size_t tail = text.size() - tail_from;
    const std::size_t tail_to = at + with.size();
    if (tail_to < string255::max_size)
        std::memmove(d + tail_to, d + tail_from, std::min(tail, string255::max_size - tail_to));
    std::memcpy(d + at, with.data(), std::min(with.size(), string255::max_size - at));
    text.set_length(tail_to + tail);
}

// replace_text for a name and a value that lie outside the text (the value
// already cut at 128).
void replace_apart(string255& text, std::string_view key, std::string_view with) {
    std::size_t at = text.view().find(key);
    for (int step = 0; at != std::string_view::npos;) {
        splice(text, at, key.size(), with);
        if (++step == 10) break;
        // Everything before the value is as it was, and held no occurrence
        // before this one: the next can only begin inside the value, or
        // end there.
        at = text.view().find(key, at + 1 > key.size() ? at + 1 - key.size() : 0);
    }
}

// replace_text of the name of table index k by its value (already cut at
// 128), with the names found kept up to date instead of searched for.
void replace_found(string255& text, name_hits& hits, std::size_t k, const value_text& value) {
    const std::size_t key = macro_table[k].name.size();
    std::size_t at = hits.next_at(k);
    for (int step = 0; at != std::string_view::npos;) {
        splice(text, at, key, value);
        hits.respliced(text, at, key, value.size());
        if (++step == 10) break;
        // As in replace_apart, from a name's length before the value.
        at = hits.next_at(k, at + 1 > key ? at + 1 - key : 0);
    }
}

}  // namespace

void replace_text(string255& text, std::string_view name, std::string_view value) {
    if (name.empty()) return;
    // Copies, so that neither may point into the text being changed.
    char key[string255::max_size];
    const std::size_t key_size = std::min(name.size(), sizeof key);
    std::memcpy(key, name.data(), key_size);
    char with[value_max];
    const std::size_t with_size = std::min(value.size(), sizeof with);
    if (with_size > 0) std::memcpy(with, value.data(), with_size);
    replace_apart(text, std::string_view(key, key_size), std::string_view(with, with_size));
}

void expand_macros(string255& text) {
    // The debug log keeps a line that begins with "{" as it stands, while a
    // language is in use.
    if (diag.debug_log_on && pcbsys.pcbsys_rec.ps_language[0] != ' ' && !text.empty() &&
        text[0] == '{') {
        return;
    }
    name_hits hits;
    hits.scan(text, 0);
    if (hits.found().empty()) return;
    // The actions may show texts of their own: the text changes only at the
    // end.
    string255 work(text);
    // After a macro only the text from where it changed is searched again
    // (from a name's length before, for a name that now ends there).
    const auto expand = [&](std::size_t k) {
        const macro_entry& e = macro_table[k];
        if (e.action == nullptr) {
            // "$DISP-" has neither a value nor an action.
            if (e.value != nullptr) replace_found(work, hits, k, e.value());
            return;
        }
        // An action may change the text anywhere.
        char before[string255::max_size];
        const std::size_t before_size = work.size();
        std::memcpy(before, work.data(), before_size);
        e.action(work, e.name);
        const std::size_t changed = first_difference(before, before_size, work);
        if (changed == std::string_view::npos) return;
        hits.scan(work, changed >= longest_name ? changed - (longest_name - 1) : 0);
    };
    int restarts = 1;
    for (std::size_t k = first_pass_start;;) {
        k = hits.found().next(k);
        if (k >= macro_table.size()) break;
        expand(k);
        if (k > first_pass_start && restarts < restart_limit) {
            ++restarts;
            k = first_pass_start;
        } else {
            ++k;
        }
    }
    for (std::size_t k = 0; k < first_pass_start; ++k) {
        if (hits.found().has(k)) expand(k);
    }
    text = work;
}
