#include "kit/pcbfiles/record_io.h"

#include "kit/door/errors.h"
#include "kit/output/macros.h"
#include "kit/support/dos_layer.h"
#include "platform/rt/system.h"

std::int16_t open_or_fail(std::string_view name, std::uint8_t mode, std::int16_t code) {
    const std::int16_t handle = dos_open(name.substr(0, 64), mode);
    if (handle == -1) cant_open(code);
    return handle;
}

void read_or_fail(std::int16_t handle, void* buffer, std::uint16_t count) {
    // The position the seek before this read has set, kept in $7L$ after a
    // read that succeeds too: a display file may show it.
    macros.param_7l = static_cast<std::int32_t>(dos_result());
    const int got = dos_read(handle, buffer, count);
    if (got == count) return;
    set_error_file(handle);
    door_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$",
               {.param_5w = count, .param_6w = static_cast<std::uint16_t>(got)});
}

namespace {

// The write-failure error for the DOS call that just failed on handle.
[[noreturn]] void write_failure(std::int16_t handle) {
    const std::uint16_t ax = dos_io.dos_regs.ax;
    const std::uint16_t cx = dos_io.dos_regs.cx;
    set_error_file(handle);
    door_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$", {.param_5w = ax, .param_6w = cx});
}

}  // namespace

void write_or_fail(std::int16_t handle, const void* buffer, std::uint16_t count) {
    dos_write(handle, buffer, count);
    if (dos_io.write_short) write_failure(handle);
}

void read_record(std::string_view name, std::uint16_t index, void* buffer, std::uint16_t size) {
    const std::int16_t handle = open_or_fail(name, 0, code_read_record);
    // The old run-time stopped on a division by zero here too.
    if (size == 0) rt::run_error(200);
    dos_lseek(handle, 0, 2);
    const auto records = static_cast<std::uint16_t>(dos_result() / size);
    if (index > records) {
        set_error_file(handle);
        door_error("ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$",
                   {.param_5w = index, .param_6w = records});
    }
    dos_rseek(handle, index, size, 0);
    read_or_fail(handle, buffer, size);
    dos_close(handle);
}

void write_record_at(std::int16_t handle, std::uint16_t index, const void* buffer,
                     std::uint16_t size) {
    if (size == 0) rt::run_error(200);
    dos_lseek(handle, 0, 2);
    const std::uint32_t records = dos_result() / size;
    if (index > records) {
        set_error_file(handle);
        door_error("ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$",
                   {.param_5w = index, .param_6w = static_cast<std::uint16_t>(records)});
    }
    dos_rseek(handle, index, size, 0);
    // Written where the failed seek left the file, the record would land on
    // another caller's (or past the end).
    if (dos_io.dos_regs.carry()) write_failure(handle);
    write_or_fail(handle, buffer, size);
}

void write_record(std::string_view name, std::uint16_t index, const void* buffer,
                  std::uint16_t size) {
    const std::int16_t handle = open_or_fail(name, 2, code_write_record);
    write_record_at(handle, index, buffer, size);
    dos_close(handle);
}
