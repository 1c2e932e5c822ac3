// Opening the door: the command line and the environment that kit_init reads,
// the usage lines of a bad command line, and open_door, which loads the
// caller's PCBoard files (or sets up a LOCAL run), chooses the serial driver
// and prepares the port, the local screen and the door's work files.
#pragma once

#include "platform/rt/pstring.h"

// kit_init's command-line step: config_path, system_dir (three characters
// lose the last), run_mode and no_pause from the third argument.
void read_command_line();
// kit_init's names of PCBoard's door files in system_dir.
void build_door_file_names();
// kit_init's environment step: DSZLOG, COMSPEC, EXTUSER, CONFINFO and PCB,
// each read once, with their defaults.
void read_door_environment();

// Whether the command line asks for a LOCAL run (its last argument is
// exactly LOCAL), or for none at all (fewer than two arguments): either way
// nobody is on the serial line. The start-up asks before open_door does.
bool remote_run_requested();

// The usage lines on standard output: an empty line, the usage, an example.
void write_usage();

// Claims the node (its system directory) for this run, with a warning for
// the sysop when another run of the door holds it: a node started twice.
void claim_node();

// open_door's step right after PCBOARD.DAT is read: the values in
// pcbdat_config that other units hold go to them (the driver's com_port and
// ignore_cts, seven_bit from PCBOARD.SYS's graphics '7', the output's
// colour_words[0], printer_number and caller_log_name, which it takes over).
void take_pcboard_dat_settings();

// The first step of the main sequence. Ends the process through the fatal
// path on a bad command line or a caller who is not logged in. Returns
// whether a scheduled event limits the call.
bool open_door();
// A LOCAL run: the sysop at the console, record 1 of the USERS file, and
// PCBOARD.SYS neither read nor written.
void setup_local_mode();
// A remote run: the BIOS serial back end unless the configuration file's
// first line begins with I or H (and the caller is not at the console).
void select_comm_driver();
// A door that reads the rest of its configuration file itself can have the
// kit's look at line 1 made on its own record of the file, which then stays
// open at that line for the door to read on: the opener opens CONFIG_FILE
// (false when it cannot) and gives line 1 as read. Without one (nullptr, the
// start) the kit opens, reads and closes the file itself. Kept across resets.
using config_opener = bool (*)(string255& first_line);
void set_config_opener(config_opener opener);
// The sysop's hint when the configuration file (CONFIG_FILE) cannot be
// opened: which file, and which argument names it.
void hint_unopened_config();
