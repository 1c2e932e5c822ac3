// The door's process-wide start-up state: its name and version, the
// command-line values, the names of PCBoard's files in the system directory
// and the values taken from the environment (the debug switch is the base
// layer's, in kit/support/trace.h). kit_init sets every start value, so a
// test starts clean.
#pragma once

#include <cstdint>

#include "kit/support/trace.h"
#include "platform/rt/pstring.h"

// "Harrier" until open_door names it "Osprey"; the program then names itself.
extern pstring<20> door_name;
extern pstring<37> kit_version;

// The command line: CONFIG_FILE SYSTEM_DIR [LOCAL].
extern pstring<50> config_path;
// A SYSTEM_DIR of exactly three characters loses its last one (C:\ is C:).
extern pstring<50> system_dir;
// First character of a third argument ('-' without one); 'K' in a LOCAL run.
extern char run_mode;
// A third argument of two characters whose second is 'G'.
extern bool no_pause;
// The last argument is exactly "LOCAL".
extern bool local_arg;
// No remote caller on the line (on until PCBOARD.SYS shows a remote caller).
extern bool local_mode;
// The BIOS serial back end; off selects the interrupt-driven UART driver.
extern bool bios_serial;

// The current directory when the door opened, and its copy once the
// PCBoard files are loaded.
extern pstring<50> start_dir;
extern pstring<50> home_dir;

// From PCBOARD.SYS (or the LOCAL stand-ins) and the caller's USERS record.
extern pstring<8> caller_speed;
extern pstring<30> caller_name;
extern pstring<20> caller_first_name;
extern pstring<4> caller_language;  // extension of display-file variants
extern std::int16_t security_level;
extern std::int16_t current_conference;

// PCBoard's files in the system directory, upper-cased.
extern pstring<50> door_bat_path;      // $DOOR.BAT
extern pstring<50> door_nam_path;      // $DOOR.NAM
extern pstring<50> pcboard_sys_path;   // PCBOARD.SYS
extern pstring<50> transfer_log_path;  // DSZLOG, else $DOOR.LOG

// From the environment.
extern pstring<50> comspec_path;   // COMSPEC; empty when unset
extern pstring<50> extuser_name;   // EXTUSER; "EXTUSER" when unset
extern pstring<50> confinfo_name;  // CONFINFO; "CONFINFO" when unset
extern pstring<128> pcb_options;   // PCB, upper-cased; empty when unset

// The door state's start values (for kit_init); the command line and the
// environment set the rest afterwards.
void reset_door_state();
