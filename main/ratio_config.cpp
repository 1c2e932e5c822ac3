#include "main/ratio_config.h"

#include "kit/door/door_state.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/door_log.h"
#include "kit/support/text_driver.h"
#include "main/ratio_checks.h"

rt::text_file ratio_config;

string255 comm_driver_line;
pstring<65> config_title;
std::int32_t config_number = 0;
pstring<64> allowance_display_file;
pstring<64> file_ratio_display_file;
pstring<64> message_ratio_display_file;

kestrel::level_row ratio_level;
bool level_found = false;

namespace {

constexpr std::string_view level_not_found =
    "               @X8CSecurity Level Not Found!  @X0ERatio NOT ENFORCED!";

}  // namespace

void reset_ratio_config() {
    reset_text_file(ratio_config);
    comm_driver_line.clear();
    config_title.clear();
    config_number = 0;
    allowance_display_file.clear();
    file_ratio_display_file.clear();
    message_ratio_display_file.clear();
    ratio_level = kestrel::level_row{};
    level_found = false;
}

std::vector<door_log_field> ratio_log_fields() {
    std::int32_t level = users_sys_rec.us_security.get();
    if (level == 0) level = security_level;
    std::vector<door_log_field> f;
    f.push_back({"level", "level", std::to_string(level)});
    const auto ratio = [&](std::string_view name, const std::string& text) {
        f.push_back({name, name, level_found ? text : std::string()});
    };
    ratio("byte_ratio", ratio_run.byte_ratio);
    ratio("file_ratio", ratio_run.file_ratio);
    ratio("message_ratio", ratio_run.message_ratio);
    const bool allowance_set = level_found && ratio_run.allowance_computed;
    f.push_back({"allowance", "allowance_bytes",
                 allowance_set ? std::to_string(download_allowance) : std::string()});
    f.push_back({"allowance_k", "allowance_k",
                 allowance_set ? std::to_string(ratio_run.allowance_k) : std::string()});
    // What PCBoard is handed back; the log line has no room for it. An ended
    // call hands back a blanked record, whose two spaces are no minutes.
    const std::int16_t minutes = pcbsys_rec.ps_minutes_left.get();
    f.push_back({"", "minutes_left", minutes == 0x2020 ? std::string() : std::to_string(minutes)});
    return f;
}

// The run-time checks every read: an open or read failure, or text where a
// number belongs, stops the door with its I/O error, which the error trap
// turns into the door's fatal error.
void load_ratio_config() {
    assign_dos_text(ratio_config, config_path);
    rt::reset(ratio_config);

    rt::read(ratio_config, comm_driver_line);
    rt::readln(ratio_config);
    rt::read(ratio_config, config_title);
    rt::readln(ratio_config);
    // Skips blanks and line ends first, so a line 3 without a number takes
    // its number from line 4.
    config_number = rt::read_long(ratio_config);
    rt::readln(ratio_config);
    rt::read(ratio_config, allowance_display_file);
    rt::readln(ratio_config);
    rt::read(ratio_config, file_ratio_display_file);
    rt::readln(ratio_config);
    rt::read(ratio_config, message_ratio_display_file);
    rt::readln(ratio_config);
}

void enforce_level_table() {
    // Not at the end yet means a row is started: an empty line after the last
    // row reads as a row of zeros (level 0), and line ends between the
    // numbers of a row are skipped like blanks.
    while (!rt::eof(ratio_config)) {
        ratio_level.level = rt::read_int(ratio_config);
        ratio_level.byte_ratio = rt::read_real(ratio_config);
        ratio_level.file_ratio = rt::read_real(ratio_config);
        ratio_level.message_ratio = rt::read_real(ratio_config);
        ratio_level.max_allowance = rt::read_real(ratio_config);
        rt::readln(ratio_config);
        if (ratio_level.level == users_sys_rec.us_security.get()) {
            level_found = true;
            enforce_ratios();
            if (message_ratio_exceeded && file_ratio_exceeded) {
                door_log_outcome("file and message ratios exceeded");
            } else if (file_ratio_exceeded) {
                door_log_outcome("file ratio exceeded");
            } else if (message_ratio_exceeded) {
                door_log_outcome("message ratio exceeded");
            } else {
                door_log_outcome("allowance set");
            }
            return;
        }
    }
    door_log_outcome("level not found");
    display_line(level_not_found);
    rt::close(ratio_config);
}
