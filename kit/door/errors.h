// The door's one way out when it cannot go on: the fatal path, which appends
// to the error log "$door.err", tells both screens and the caller log, frees
// the serial port and ends with exit code 99. Also the input error limit and
// the debug log's opening and closing (its record is trace.h's), which the
// fatal path closes.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/output/macros.h"
#include "platform/rt/textfile.h"

// The input error count. Each field's initialiser is its start value.
struct errors_state {
    // Input errors counted so far against the current limit (the More prompt
    // saves and restores it; every sysop key resets it).
    std::int16_t input_error_count = 0;
};
extern errors_state errors;

// The start values (for kit_init): no input errors counted, the debug log a
// closed record, the fatal path not running.
void reset_errors();

// Two BELs and a line end on the local console, then fatal_error of
// "Error: " + message (cut to 128) with the same parameters.
[[noreturn]] void door_error(std::string_view message, const message_params& params = {});
// The fatal path: the error log, both screens, the caller log, the serial
// port released, the debug log closed, a 15-second pause that a local key
// ends, exit code 99. The message (up to 255) may hold macros; the message
// parameters it names are given in params.
[[noreturn]] void fatal_error(std::string_view message, const message_params& params = {});
// "[code] Can't open: " + dos_file_name, through door_error.
[[noreturn]] void cant_open(std::int16_t code);
// For handles 2 to 10, dos_file_name := the name that handle was opened
// under; then param_4 := dos_file_name.
void set_error_file(std::int16_t handle);

// Codes passed to cant_open, by the file that failed to open.
inline constexpr std::int16_t code_pcboard_dat = 108;
inline constexpr std::int16_t code_pcboard_sys_write = 112;
inline constexpr std::int16_t code_security_list = 701;
inline constexpr std::int16_t code_pcboard_sys_read = 9990;
inline constexpr std::int16_t code_write_record = 9998;
inline constexpr std::int16_t code_read_record = 9999;
inline constexpr std::int16_t code_config_file = 10000;

// Counts one input error against limit; at the limit "Excessive Input
// Errors!" is logged and the call ends. A limit of 0 or less resets the
// count.
void count_input_error(std::int16_t limit);

// Opens the debug log for appending under name (the capture file's name);
// debug_log_on and debug_mode tell whether it opened, and trace_out follows
// it.
void open_debug_log(std::string_view name);
// Closes the debug log when it is on; trace_out goes back to the local
// console.
void close_debug_log();
