#include "kit/door/file_copy.h"

#include <algorithm>
#include <cstdint>

#include "kit/output/output.h"
#include "kit/support/dos_layer.h"
#include "platform/dos/dos_files.h"
#include "platform/rt/pstring.h"

namespace {

constexpr std::uint16_t copy_buffer_max = 32768;
// What the copy leaves free of the largest DOS block, for whatever the door
// allocates while the copy runs.
constexpr std::int64_t memory_reserve = 2048;

// The count DOS reported for the last write: 0 when it failed.
std::uint16_t last_written() {
    return dos_io.dos_regs.carry() ? 0 : dos_io.dos_regs.ax;
}

}  // namespace

bool copy_file(std::string_view source_in, std::string_view destination_in) {
    const pstring<65> source(source_in);
    const pstring<65> destination(destination_in);

    const std::int16_t from = dos_open(source, 0);
    if (from == -1) return false;
    const std::int16_t to = dos_create(destination);
    if (to == -1) {
        dos_close(from);
        return false;
    }

    const std::int64_t room = std::int64_t(dos_maxavail()) - memory_reserve;
    if (room < 1) {
        log_message("Can't allocate COPY_FILE buffer!", true);
        dos_close(from);
        dos_close(to);
        return false;
    }
    const auto size = static_cast<std::uint16_t>(std::min<std::int64_t>(copy_buffer_max, room));
    std::uint8_t* buffer = nullptr;
    dos_getmem(buffer, size);

    // A full buffer written whole means there may be more; anything else
    // (the end of the file, a short write on a full disk) ends the copy. A
    // source that is a multiple of the buffer ends on a read and a write of
    // nothing.
    int got = 0;
    std::uint16_t written = 0;
    bool read_failed = false;
    do {
        got = dos_read(from, buffer, size);
        if (got < 0) {
            // Nothing is written after a failed read: -1 is no byte count.
            read_failed = true;
            break;
        }
        dos_write(to, buffer, static_cast<std::uint16_t>(got));
        written = last_written();
    } while (written == size);

    dos_freemem(buffer);
    dos_close(from);
    dos_close(to);
    if (!read_failed && written == got) return true;

    // A partial copy must not pass for the file.
    dos_delete(destination);
    if (read_failed) {
        log_message("Sorry, can't read " + source, true);
    } else {
        log_message("Sorry, no disk space for " + destination, true);
    }
    return false;
}

void move_file(std::string_view source_in, std::string_view destination_in) {
    const pstring<65> source(source_in);
    const pstring<65> destination(destination_in);

    if (!dos::rename(source, destination).carry) {
        // A rename keeps the file's old date; writing its first byte back
        // over itself gives it the current one. An empty file, or one that
        // will not open, keeps its date. A read-only file is not even tried:
        // its open would be refused, reported and retried for seconds.
        const dos::result attributes = dos::get_attributes(destination);
        if (attributes.carry || (attributes.ax & dos::attr_read_only)) return;
        const std::int16_t handle = dos_open(destination, 2);
        if (handle == -1) return;
        std::uint8_t first = 0;
        if (dos_read(handle, &first, 1) == 1) {
            dos_lseek(handle, 0, 0);
            if (!dos_io.dos_regs.carry()) dos_write(handle, &first, 1);
        }
        dos_close(handle);
        return;
    }
    if (copy_file(source, destination)) dos_delete(source);
}
