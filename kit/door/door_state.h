// The door's process-wide start-up state: its name and version, the
// command-line values, the names of PCBoard's files in the system directory
// and the values taken from the environment (the debug switch is the base
// layer's, in kit/support/trace.h). kit_init sets every start value, so a
// test starts clean.
#pragma once

#include <cstdint>

#include "kit/support/trace.h"
#include "platform/rt/pstring.h"

// The door state: what the door is, how it was started and who it serves.
// Each field's initialiser is its start value.
struct door_state {
    // "Harrier" until open_door names it "Osprey"; the program then names itself.
    pstring<20> door_name = "Harrier";
    pstring<37> kit_version = "3.40 of 04-01-91";

    // The command line: CONFIG_FILE SYSTEM_DIR [LOCAL].
    pstring<50> config_path;
    // A SYSTEM_DIR of exactly three characters loses its last one (C:\ is C:).
    pstring<50> system_dir;
    // First character of a third argument ('-' without one); 'K' in a LOCAL run.
    char run_mode = '-';
    // A third argument of two characters whose second is 'G'.
    bool no_pause = false;
    // The last argument is exactly "LOCAL".
    bool local_arg = false;
    // No remote caller on the line (on until PCBOARD.SYS shows a remote caller).
    bool local_mode = true;
    // The BIOS serial back end; off selects the interrupt-driven UART driver.
    bool bios_serial = true;

    // The current directory when the door opened, and its copy once the
    // PCBoard files are loaded.
    pstring<50> start_dir;
    pstring<50> home_dir;

    // From PCBOARD.SYS (or the LOCAL stand-ins) and the caller's USERS record.
    pstring<8> caller_speed;
    pstring<30> caller_name;
    pstring<20> caller_first_name;
    pstring<4> caller_language;  // extension of display-file variants
    std::int16_t security_level = 0;
    std::int16_t current_conference = 0;

    // PCBoard's files in the system directory, upper-cased.
    pstring<50> door_bat_path;      // $DOOR.BAT
    pstring<50> door_nam_path;      // $DOOR.NAM
    pstring<50> pcboard_sys_path;   // PCBOARD.SYS
    pstring<50> transfer_log_path;  // DSZLOG, else $DOOR.LOG

    // From the environment.
    pstring<50> comspec_path;   // COMSPEC; empty when unset
    pstring<50> extuser_name;   // EXTUSER; "EXTUSER" when unset
    pstring<50> confinfo_name;  // CONFINFO; "CONFINFO" when unset
    pstring<128> pcb_options;   // PCB, upper-cased; empty when unset
};
extern door_state door;

// The door state's start values (for kit_init); the command line and the
// environment set the rest afterwards.
void reset_door_state();
