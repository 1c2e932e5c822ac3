#include "kit/door/door_state.h"

pstring<20> door_name = "Harrier";
pstring<37> kit_version;

pstring<50> config_path;
pstring<50> system_dir;
char run_mode = '-';
bool no_pause = false;
bool local_arg = false;
bool local_mode = true;
bool bios_serial = true;

pstring<50> start_dir;
pstring<50> home_dir;

pstring<8> caller_speed;
pstring<30> caller_name;
pstring<20> caller_first_name;
pstring<4> caller_language;
std::int16_t security_level = 0;
std::int16_t current_conference = 0;

pstring<50> door_bat_path;
pstring<50> door_nam_path;
pstring<50> pcboard_sys_path;
pstring<50> transfer_log_path;

pstring<50> comspec_path;
pstring<50> extuser_name;
pstring<50> confinfo_name;
pstring<128> pcb_options;

void reset_door_state() {
    door_name = "Harrier";
    kit_version = "3.40 of 04-01-91";
    config_path.clear();
    system_dir.clear();
    run_mode = '-';
    no_pause = false;
    local_arg = false;
    local_mode = true;
    bios_serial = true;
    start_dir.clear();
    home_dir.clear();
    caller_speed.clear();
    caller_name.clear();
    caller_first_name.clear();
    caller_language.clear();
    security_level = 0;
    current_conference = 0;
    door_bat_path.clear();
    door_nam_path.clear();
    pcboard_sys_path.clear();
    transfer_log_path.clear();
    comspec_path.clear();
    extuser_name.clear();
    confinfo_name.clear();
    pcb_options.clear();
}
