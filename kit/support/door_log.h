// The door's own log, named by KESTREL_LOG: at the end of every run one line
// is appended to it (date, time, node, caller, the door's own fields and
// how the run ended), followed by what the door showed the sysop alone
// during the run (DOS error reports, warnings, usage). It goes through the
// DOS layer with one writer at a time, so the nodes of a BBS can share one
// log; the whole entry is one write at the end of the file.
#pragma once

#include <string>
#include <string_view>

// The start values (for kit_init): no log named, nothing reported, no
// outcome, no fields, nobody. The exit chain is left as it is.
void reset_door_log();
// Start-up step, after kit_init: reads KESTREL_LOG (unset or empty: no log; a directory or
// a read-only file: a word on trace_out and no log) and puts the writer on
// the exit chain, so that every way out (close_door, the fatal path, a halt)
// writes the entry.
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

// The door's own fields for the run line ("level=20 byte_ratio=2 ..."),
// asked for when the entry is written; nullptr: none.
using door_log_fields_fn = std::string (*)();
void set_door_log_fields(door_log_fields_fn f);

// The entry as it would be written now (for tests and the exit writer).
std::string door_log_entry();
// Appends the entry now (the exit writer does this itself).
void write_door_log();
