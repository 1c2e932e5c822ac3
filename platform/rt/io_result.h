// I/O result checking of the old run-time's text files: the first failure
// of an I/O procedure is kept in in_out_res; while io_checks is on ({$I+},
// the default) it becomes a run-time error at once, and while it is set the
// procedures do nothing until io_result() takes it.
#pragma once

namespace rt {

// The I/O result state of the run-time: the failure kept and whether
// failures are checked.
struct io_result_state {
    // I/O result of the last failed procedure; 0 when none.
    int in_out_res = 0;
    // The {$I+} switch: when on (the default), a failure is a run-time error.
    bool io_checks = true;
};
extern io_result_state io;
// Returns in_out_res and clears it.
int io_result();

// For drivers: makes the run-time record a failure code (used by open routines
// that report through their own layer).
void set_io_error(int code);

// For the text-file procedures and the run-time's own driver.
namespace io_state {

// The old run-time's I/O error codes.
constexpr int err_read = 100;
constexpr int err_write = 101;
constexpr int err_not_assigned = 102;
constexpr int err_not_open = 103;
constexpr int err_not_input = 104;
constexpr int err_not_output = 105;
constexpr int err_bad_number = 106;

// Keeps the first failure (code 0 is none).
void record(int code);
// With checks on, a recorded failure ends the program at once. The result is
// cleared first, so that the exit chain's own text I/O still works.
void check();
// record, then check.
void fail(int code);
// Every procedure starts here: a pending failure makes it do nothing (and is
// raised now when checks are on).
bool ready();
// A driver's result, and anything it reported through set_io_error: true
// when nothing failed.
bool driver_ok(int rc);

}  // namespace io_state

}  // namespace rt
