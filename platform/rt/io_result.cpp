// I/O result checking of the run-time's text files.
#include "platform/rt/io_result.h"

#include "platform/rt/system.h"

namespace rt {

int in_out_res = 0;
bool io_checks = true;

// Taking the code is what lets the procedures work again, since ready refuses while in_out_res is
// nonzero.
int io_result() {
    int r = in_out_res;
    in_out_res = 0;
    return r;
}

void set_io_error(int code) {
    io_state::record(code);
}

namespace io_state {

void record(int code) {
    if (code != 0 && in_out_res == 0) in_out_res = code;
}

__attribute__((noinline)) void check() {
    if (io_checks && in_out_res != 0) {
        int code = in_out_res;
        in_out_res = 0;
        run_error(code);
    }
}

void fail(int code) {
    record(code);
    check();
}

bool ready() {
    if (in_out_res == 0) return true;
    check();
    return false;
}

// A code already recorded through set_io_error is kept over rc, and makes the result false even
// when rc is 0.
bool driver_ok(int rc) {
    record(rc);
    return in_out_res == 0;
}

}  // namespace io_state

}  // namespace rt
