// The door's own log, named by KESTREL_LOG: at the end of every run one line
// is appended to it (date, time, node, caller, the door's own fields and
// how the run ended), followed by what the door showed the sysop alone
// during the run (DOS error reports, warnings, usage). It goes through the
// DOS layer with one writer at a time, so the nodes of a BBS can share one
// log; the whole entry is one write at the end of the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The start values (for kit_init): no log named, nothing reported, no
// outcome, no fields, nobody. The exit chain is left as it is.
void reset_door_log();
// Start-up step, after kit_init: reads KESTREL_LOG (unset or empty: no log; a directory or
// a read-only file: a word on trace_out and no log) and puts the writer on
// the exit chain, so that every way out (close_door, the fatal path, a halt)
// writes the entry. The values are gathered all the same without a log (the
// outcome file takes them too).
void init_door_log();
// Whether a log is named.
bool door_log_on();

// Text the door wrote to the local screen alone, as written: escape
// sequences and control characters other than line ends are dropped, and
// each line becomes a report line of the entry.
void door_log_report(std::string_view text);

// How the run ended, in a few words ("allowance set", "carrier lost",
// "fatal: ..."). A later outcome replaces an earlier one, except that
// nothing replaces a fatal one.
void door_log_outcome(std::string_view text);

// Who the run was for, asked for when the entry is written: the node number
// and the caller's names as the door holds them then (kit_init names the
// door's routine); nullptr: no node and no caller.
struct door_log_who {
    std::string node;
    std::string caller_name;
    std::string first_name;  // for a LOCAL run, which has no caller's name
};
using door_log_who_fn = door_log_who (*)();
void set_door_log_who(door_log_who_fn f);

// One of the door's own values at the end of the run, for the run line
// (log_name=value, "-" when the run did not get to it) and for the outcome
// file (json_name, a number or null).
struct door_log_field {
    std::string_view log_name;   // empty: not in the run line
    std::string_view json_name;  // empty: not in the outcome file
    std::string value;           // a number as text; empty: not got to
};
// The door's own fields, asked for when the entry is written; nullptr: none.
using door_log_fields_fn = std::vector<door_log_field> (*)();
void set_door_log_fields(door_log_fields_fn f);

// What the run's end is in values, as the entry has them (the one source
// for the log line and the outcome file).
struct door_run_summary {
    std::string time;    // local, ISO 8601: 2026-12-20T20:23:00
    std::string node;    // empty: none
    std::string caller;  // as the door holds it (CP437), blanks around cut off
    std::vector<door_log_field> fields;
    std::string outcome;  // "allowance set", ..., "fatal"
    std::string message;  // the fatal message, else empty
    int exit_code = 0;
};
door_run_summary door_log_summary();

// The entry as it would be written now (for tests and the exit writer).
std::string door_log_entry();
// Appends the entry now (the exit writer does this itself).
void write_door_log();
