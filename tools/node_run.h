// kestrel-node run: the door line for a BBS host. It reads the drop files the
// host wrote, makes the door files the door needs in a work directory of its
// own beside them (the host's files are never changed), maps that directory
// and the configuration's to drive letters so that every DOS path the door
// sees is short, chooses the far end the host's launch uses, and then puts
// the door in its own place (exec), so the host's signals reach the door.
#pragma once

namespace node_run {

// argv[first] is the HOST word. Returns only when the door cannot be
// started: the exit code (1 the drop files or the work directory, 2 the
// command line, 127 the door program not found).
int run_command(int argc, char** argv, int first);

// The usage lines of run, for kestrel-node's usage text.
extern const char* const run_usage;

// A program name that stands for `run` with fixed arguments, for a host
// that starts a door by its path alone ("kestrel-icyboard": run icyboard
// in the current directory with KESTREL.CFG there). Returns -1 when name
// is none of them, else what run_command returns.
int run_as_named(const char* program_name, int argc, char** argv);

}  // namespace node_run
