#include "main/ratio_config.h"

#include <algorithm>
#include <string>

#include "kit/door/door_state.h"
#include "kit/door/open_door.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/door_log.h"
#include "kit/support/text_driver.h"
#include "kit/support/trace.h"
#include "main/ratio_checks.h"
#include "platform/rt/renew.h"

constinit ratio_config_state ratio_cfg;

namespace {

constexpr std::string_view level_not_found =
    "               @X8CSecurity Level Not Found!  @X0ERatio NOT ENFORCED!";

// Where the reading stands, for the sysop's hint about a bad number: line
// ends in the buffers read before this one (CR LF, LF or CR each count
// once), whether the last of them ended on a CR, and the blank-free text at
// the end of the last one, in case a number runs on into this buffer.
struct config_place {
    int line_ends = 0;
    bool after_cr = false;
    std::string carried;
    std::size_t held = 0;  // what the last read put in the buffer
};
config_place place;
constexpr std::size_t shown_token = 32;

void count_line_ends(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = bytes[i];
        if (c == '\r' || (c == '\n' && !place.after_cr)) ++place.line_ends;
        place.after_cr = c == '\r';
    }
}

bool is_blank(std::uint8_t c) {
    return c <= ' ';
}

// The DOS text driver's read, with the place kept up to date. The run-time
// has emptied the buffer's count by now, but not its bytes.
int config_read(rt::text_file& f) {
    const std::size_t held = place.held;
    count_line_ends(f.buf_ptr, held);
    std::size_t start = held;
    while (start > 0 && !is_blank(f.buf_ptr[start - 1])) --start;
    std::string tail(reinterpret_cast<const char*>(f.buf_ptr) + start, held - start);
    place.carried = start == 0 ? place.carried + tail : tail;
    if (place.carried.size() > shown_token)
        place.carried.erase(0, place.carried.size() - shown_token);
    const int rc = dos_text_read(f);
    place.held = std::min(f.buf_end, f.buf_size);
    return rc;
}

// A number the run-time could not take: the text just read, up to where the
// reading stands, and its line. The run-time error that follows says the
// rest, as it always has.
void hint_bad_number() {
    rt::text_file& f = ratio_cfg.ratio_config;
    const std::size_t pos = std::min({f.buf_pos, f.buf_end, f.buf_size});
    const config_place before = place;
    count_line_ends(f.buf_ptr, pos);
    const int line = place.line_ends + 1;
    place = before;
    std::size_t start = pos;
    while (start > 0 && !is_blank(f.buf_ptr[start - 1])) --start;
    std::string token(reinterpret_cast<const char*>(f.buf_ptr) + start, pos - start);
    if (start == 0) token = place.carried + token;
    if (token.size() > shown_token) token = token.substr(0, shown_token) + "...";
    for (char& c : token)
        if (c == '"') c = '\'';
    bool digits = !token.empty();
    for (std::size_t i = 0; i < token.size(); ++i)
        if (!(token[i] >= '0' && token[i] <= '9') &&
            !(i == 0 && (token[i] == '-' || token[i] == '+')))
            digits = false;
    sysop_line("the ratio configuration " + std::string(door.config_path.view()) + " line " +
               std::to_string(line) + ": \"" + token + "\" " +
               (digits ? "is out of range" : "is not a number"));
}

// A number read as the run-time reads it, and failing as it fails, with
// the sysop's hint first.
template <typename Read>
auto checked_number(Read read) {
    const bool checks = rt::io.io_checks;
    rt::io.io_checks = false;
    const auto value = read(ratio_cfg.ratio_config);
    rt::io.io_checks = checks;
    if (rt::io.in_out_res == rt::io_state::err_bad_number) {
        // Taken while the hint is written: a pending result stops all text I/O.
        rt::io_result();
        hint_bad_number();
        rt::io_state::record(rt::io_state::err_bad_number);
    }
    rt::io_state::check();
    return value;
}

}  // namespace

void reset_ratio_config() {
    rt::renew(ratio_cfg);
    place = {};
}

std::vector<door_log_field> ratio_log_fields() {
    std::int32_t level = usersys.users_sys_rec.us_security.get();
    if (level == 0) level = door.security_level;
    std::vector<door_log_field> f;
    f.push_back({"level", "level", std::to_string(level)});
    const auto ratio = [&](std::string_view name, const std::string& text) {
        f.push_back({name, name, ratio_cfg.level_found ? text : std::string()});
    };
    ratio("byte_ratio", ratios.ratio_run.byte_ratio);
    ratio("file_ratio", ratios.ratio_run.file_ratio);
    ratio("message_ratio", ratios.ratio_run.message_ratio);
    const bool allowance_set = ratio_cfg.level_found && ratios.ratio_run.allowance_computed;
    f.push_back({"allowance", "allowance_bytes",
                 allowance_set ? std::to_string(ratios.download_allowance) : std::string()});
    f.push_back({"allowance_k", "allowance_k",
                 allowance_set ? std::to_string(ratios.ratio_run.allowance_k) : std::string()});
    // What PCBoard is handed back; the log line has no room for it. An ended
    // call hands back a blanked record, whose two spaces are no minutes.
    const std::int16_t minutes = pcbsys.pcbsys_rec.ps_minutes_left.get();
    f.push_back({"", "minutes_left", minutes == 0x2020 ? std::string() : std::to_string(minutes)});
    return f;
}

bool open_ratio_config_for_kit(string255& first_line) {
    rt::text_file& f = ratio_cfg.ratio_config;
    assign_dos_text(f, door.config_path);
    place = config_place{};
    if (!try_open(f, text_open::read)) return false;
    if (f.in_out_func == dos_text_read) f.in_out_func = config_read;
    rt::read(f, ratio_cfg.comm_driver_line);
    first_line = ratio_cfg.comm_driver_line;
    return true;
}

// The run-time checks every read: an open or read failure, or text where a
// number belongs, stops the door with its I/O error, which the error trap
// turns into the door's fatal error.
void load_ratio_config() {
    // Open already when the kit's look at line 1 was made on it: that line
    // is read.
    if (ratio_cfg.ratio_config.mode != rt::text_mode::input) {
        assign_dos_text(ratio_cfg.ratio_config, door.config_path);
        place = config_place{};
        {
            const bool checks = rt::io.io_checks;
            rt::io.io_checks = false;
            rt::reset(ratio_cfg.ratio_config);
            rt::io.io_checks = checks;
            if (const int failed = rt::io_result(); failed != 0) {
                hint_unopened_config();
                rt::io_state::record(failed);
            }
            rt::io_state::check();
        }
        if (ratio_cfg.ratio_config.in_out_func == dos_text_read)
            ratio_cfg.ratio_config.in_out_func = config_read;
        rt::read(ratio_cfg.ratio_config, ratio_cfg.comm_driver_line);
    }
    rt::readln(ratio_cfg.ratio_config);
    rt::read(ratio_cfg.ratio_config, ratio_cfg.config_title);
    rt::readln(ratio_cfg.ratio_config);
    // Skips blanks and line ends first, so a line 3 without a number takes
    // its number from line 4.
    ratio_cfg.config_number = checked_number(rt::read_long);
    rt::readln(ratio_cfg.ratio_config);
    rt::read(ratio_cfg.ratio_config, ratio_cfg.allowance_display_file);
    rt::readln(ratio_cfg.ratio_config);
    rt::read(ratio_cfg.ratio_config, ratio_cfg.file_ratio_display_file);
    rt::readln(ratio_cfg.ratio_config);
    rt::read(ratio_cfg.ratio_config, ratio_cfg.message_ratio_display_file);
    rt::readln(ratio_cfg.ratio_config);
}

void enforce_level_table() {
    // Not at the end yet means a row is started: an empty line after the last
    // row reads as a row of zeros (level 0), and line ends between the
    // numbers of a row are skipped like blanks.
    while (!rt::eof(ratio_cfg.ratio_config)) {
        ratio_cfg.ratio_level.level = checked_number(rt::read_int);
        ratio_cfg.ratio_level.byte_ratio = checked_number(rt::read_real);
        ratio_cfg.ratio_level.file_ratio = checked_number(rt::read_real);
        ratio_cfg.ratio_level.message_ratio = checked_number(rt::read_real);
        ratio_cfg.ratio_level.max_allowance = checked_number(rt::read_real);
        rt::readln(ratio_cfg.ratio_config);
        if (ratio_cfg.ratio_level.level == usersys.users_sys_rec.us_security.get()) {
            ratio_cfg.level_found = true;
            enforce_ratios();
            if (ratios.message_ratio_exceeded && ratios.file_ratio_exceeded) {
                door_log_outcome("file and message ratios exceeded");
            } else if (ratios.file_ratio_exceeded) {
                door_log_outcome("file ratio exceeded");
            } else if (ratios.message_ratio_exceeded) {
                door_log_outcome("message ratio exceeded");
            } else {
                door_log_outcome("allowance set");
            }
            return;
        }
    }
    door_log_outcome("level not found");
    display_line(level_not_found);
    rt::close(ratio_cfg.ratio_config);
}
