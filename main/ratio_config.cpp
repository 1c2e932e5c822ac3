#include "main/ratio_config.h"

#include "kit/door/door_state.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/text_driver.h"
#include "main/ratio_checks.h"

rt::text_file ratio_config;

string255 comm_driver_line;
pstring<65> config_title;
std::int32_t config_number = 0;
pstring<64> allowance_display_file;
pstring<64> file_ratio_display_file;
pstring<64> message_ratio_display_file;

kestrel::ratio_level ratio_level;

namespace {

constexpr std::string_view level_not_found =
    "               @X8CSecurity Level Not Found!  @X0ERatio NOT ENFORCED!";

}  // namespace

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
            enforce_ratios();
            return;
        }
    }
    display_line(level_not_found);
    rt::close(ratio_config);
}
