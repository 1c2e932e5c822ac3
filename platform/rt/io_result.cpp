// I/O result checking of the run-time's text files.
#include "platform/rt/io_result.h"

#include "platform/rt/system.h"

namespace rt {

// Failures gather in one slot: record fills it, check raises it through run_error, io_result
// empties it. Constant initialization makes it usable from other files' static constructors.
constinit io_result_state io;

int io_result() {
    int r = io.in_out_res;
    io.in_out_res = 0;
    return r;
}

void set_io_error(int code) {
    io_state::record(code);
}

namespace io_state {

void record(int code) {
    if (code != 0 && io.in_out_res == 0) io.in_out_res = code;
}

__attribute__((noinline)) void check() {
    if (io.io_checks && io.in_out_res != 0) {
        int code = io.in_out_res;
        io.in_out_res = 0;
        run_error(code);
    }
}

void fail(int code) {
    record(code);
    check();
}

bool ready() {
    if (io.in_out_res == 0) return true;
    check();
    return false;
}

// With rc 0 this is still false if set_io_error(101) came first; nothing is raised until a later
// check.
bool driver_ok(int rc) {
    record(rc);
    return io.in_out_res == 0;
}

}  // namespace io_state

}  // namespace rt
