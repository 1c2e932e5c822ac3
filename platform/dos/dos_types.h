// What a DOS service call gives back, in the registers DOS would set, and the
// DOS error codes the virtual PC produces.
#pragma once

#include <cstdint>

namespace dos {

// AX (result or error code), DX (high word of 32-bit results) and the carry
// flag (set on failure, when AX holds the DOS error code).
struct result {
    std::uint16_t ax = 0;
    std::uint16_t dx = 0;
    bool carry = false;

    static result ok(std::uint16_t ax, std::uint16_t dx = 0) { return {ax, dx, false}; }
    static result error(std::uint16_t code) { return {code, 0, true}; }
    std::uint32_t dx_ax() const { return (std::uint32_t(dx) << 16) | ax; }
};

enum error_code : std::uint16_t {
    err_invalid_function = 1,
    err_file_not_found = 2,
    err_path_not_found = 3,
    err_too_many_open_files = 4,
    err_access_denied = 5,
    err_invalid_handle = 6,
    err_mcb_destroyed = 7,
    err_insufficient_memory = 8,
    err_invalid_block = 9,
    err_invalid_environment = 10,
    err_invalid_format = 11,
    err_invalid_access = 12,
    err_invalid_drive = 15,
    err_current_directory = 16,
    err_not_same_device = 17,
    err_no_more_files = 18,
    err_write_protect = 19,
    err_not_ready = 21,
    err_seek = 25,
    err_write_fault = 29,
    err_read_fault = 30,
    err_general_failure = 31,
    err_sharing_violation = 32,
    err_lock_violation = 33,
    err_sharing_buffer_exceeded = 36,
    err_disk_full = 39,  // DOS 4+ extended code for a full disk
    err_file_exists = 80,
};

}  // namespace dos
