// The kit's start-up step: every kit unit's start values, from the base up,
// and the hooks by which a lower unit reaches an upper one (the READBAS
// warning, the door log's caller, the driver's line fault, the line end's
// carrier check). It includes nearly every kit header, so it is a unit of its
// own, above the rest of the kit.
#pragma once

// The kit's start-up step, after video_init: the debug switch, every start
// value of every kit unit and of the program (its reset below), then the
// command-line values, the door-file names and the environment values. A
// door started a second time in one process starts from the same state.
void kit_init();

// The program's own start values: a door built on the kit names its reset
// here before kit_init, which runs it after the kit units' resets, so that
// the kit never reaches up into the program. nullptr: none.
using program_reset_fn = void (*)();
void set_program_reset(program_reset_fn reset);
