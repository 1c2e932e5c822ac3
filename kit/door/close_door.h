// The way back to PCBoard: the error trap that turns a run-time error into
// the kit's fatal exit, close_door (the one normal exit), and the logoff steps
// it runs when the call ended inside the door.
#pragma once

#include <cstdint>

// What the door's exit found on its way out. Each field's initialiser is its
// start value.
struct close_door_state {
    // Set by log_off_caller when the scheduled event was due and its batch file
    // was put in place.
    bool event_ran = false;
};
extern close_door_state door_exit;

// The start values (for kit_init): no event ran. The error trap stays as it
// is: it belongs to the exit chain, which the run-time resets.
void reset_close_door();

// Ctrl-Break checking off, a Ctrl-Break vector that does nothing, the trap at
// the head of the exit chain, and DOS's own critical-error vector back.
void install_error_trap();
// The exit routine: puts the previous head of the exit chain back and, after
// a run-time error, ends the door through the fatal path with "Runtime
// error: " + the code + " PC=" + the error address as SSSS:OOOO.
void runtime_error_trap();
// Logs an ended call off, writes the USERS record and (in a remote run)
// PCBOARD.SYS back, shuts the serial port, closes the debug log and ends the
// process with exit code 0.
[[noreturn]] void close_door();
// The logoff of a call that ended inside the door: the USERS record's last
// call and minutes, the logoff display file, the caller-log lines, a due
// event's batch file, ENDPCB.
void log_off_caller();
// Shows and logs "Minutes Used", then the caller-log line of the logoff and a
// line of asterisks.
void write_logoff_record(std::int16_t minutes);
