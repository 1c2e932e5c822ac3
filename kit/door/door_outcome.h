// The run's outcome for hosts that read nothing back (KESTREL_OUTCOME): at
// the end of every run the door writes KESTREL.JSN in the node's system
// directory, one JSON object with the door log's values, and starts the
// named program with that file's host path as its only argument, detached,
// without waiting for it.
#pragma once

#include <string>
#include <string_view>

#include "kit/support/door_log.h"

// The file's name in the system directory.
inline constexpr std::string_view outcome_file_name = "KESTREL.JSN";

// A text of the door's (code page 437) as a JSON string: the quote and the
// backslash escaped, control bytes (0..31, 127) as \u00XX, bytes above 127 as
// the UTF-8 of their character.
std::string json_string(std::string_view cp437);
// The door's text of a number as a JSON number, "null" when it is empty or
// not a number in JSON's own syntax.
std::string json_number(std::string_view text);
// The object for a run: node, caller, host_user (host_user: nullptr is
// null), level, allowance_bytes, allowance_k, byte_ratio, file_ratio,
// message_ratio, minutes_left, outcome, message, exit_code, time; one line,
// ended by a line end.
std::string outcome_json(const door_run_summary& run, const char* host_user);

// The start values: no program named (the exit chain is left as it is).
void reset_door_outcome();
// Start-up step, after the door log's: reads KESTREL_OUTCOME (unset or
// empty: nothing) and puts the writer on the exit chain ahead of the door
// log's, so that a program that cannot be started is reported in the log.
void init_door_outcome();
// Writes the file and starts the program now (the exit writer does this).
// A file that cannot be written or a program that cannot be started is
// reported once on trace_out (the local screen, standard error, the log).
void write_door_outcome();
