// A clean door in a process that has already run others (the unit tests run
// in one process, in any order): the virtual PC's power-on reset, the
// standard output, the exit chain and the DOS environment as the process
// started them, the local screen not started, then kit_init. Fixtures start with it and set only
// what their test needs.
#pragma once

#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/door/kit_init.h"
#include "platform/dos/dos_system.h"
#include "platform/pc.h"
#include "platform/rt/system.h"
#include "platform/rt/textfile.h"

namespace test {

// The standard output's routines before any test ran: video_init takes it
// over for the local screen, and a death test that matches its messages on
// the process's own output needs it back.
struct std_output_routines {
    rt::text_driver open, in_out, flush, close;
};
inline const std_output_routines std_output_at_start{
    rt::std_files.std_output.open_func, rt::std_files.std_output.in_out_func,
    rt::std_files.std_output.flush_func, rt::std_files.std_output.close_func};

inline void give_back_std_output() {
    rt::text_file& f = rt::std_files.std_output;
    f.handle = 1;
    f.mode = rt::text_mode::output;
    f.buf_size = sizeof f.buffer;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.buf_ptr = f.buffer;
    f.open_func = std_output_at_start.open;
    f.in_out_func = std_output_at_start.in_out;
    f.flush_func = std_output_at_start.flush;
    f.close_func = std_output_at_start.close;
}

// The run-time's exit chain before any test ran: a test that opened the door
// leaves the door's error trap (and the door log's writer) on it.
inline const rt::exit_routine exit_proc_at_start = rt::program.exit_proc;

inline void start_clean_door() {
    pc::power_on();
    give_back_std_output();
    rt::program.exit_proc = exit_proc_at_start;
    rt::program.exit_code = 0;
    rt::program.error_addr = 0;
    dos::reload_environment();
    reset_local_video();
    kit_init();
}

// The end of such a test: the machine reset again and what start_clean_door
// gave back at the start given back again (the standard output, which
// video_init took, and the exit chain, where open_door put its trap), so
// that the tests after it, the machine's own included, find them as the
// process started them.
inline void leave_clean_door() {
    pc::power_on();
    give_back_std_output();
    rt::program.exit_proc = exit_proc_at_start;
}

}  // namespace test
