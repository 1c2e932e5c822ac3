#include "kit/support/recfile.h"

#include <algorithm>
#include <cstring>

#include "kit/support/dos_layer.h"

constinit recfile_state recfiles;

void reset_recfile() {
    recfiles = {};
}

namespace {

// The most that one DOS read of the old machine could fill.
constexpr std::uint16_t max_buffer_bytes = 65024;

}  // namespace

void recfile_open(recfile& f, std::string_view name, std::uint16_t records, std::uint16_t size) {
    f = recfile{};
    f.name = name.substr(0, 64);
    f.record_size = size;
    if (size != 0) f.buffer_records = std::min<std::uint16_t>(records, max_buffer_bytes / size);
    f.buffer_bytes = static_cast<std::uint16_t>(f.buffer_records * size);
    // Read access only: the reader never writes, and a node that holds the
    // file open against writers (or a file the door may only read) must not
    // cost a report and the retries.
    if (f.buffer_records != 0) f.handle = dos_open(f.name, 0);
    if (f.handle != -1) dos_getmem(f.buffer, f.buffer_bytes);
    recfiles.recfile_eof = f.handle == -1;
}

void recfile_read(recfile& f, void* destination) {
    if (f.buffer == nullptr) {
        recfiles.recfile_eof = true;
        return;
    }
    if (f.index >= f.count) {
        f.first_record += f.count;
        f.index = 0;
        const int got = dos_read(f.handle, f.buffer, f.buffer_bytes);
        // A failed read ends the file here: nothing of the buffer is trusted.
        const int bytes = std::clamp(got, 0, int(f.buffer_bytes));
        f.count = static_cast<std::uint16_t>(bytes / f.record_size);
        if (f.count == 0) {
            recfiles.recfile_eof = true;
            return;
        }
    }
    std::memcpy(destination, f.buffer + std::size_t(f.index) * f.record_size, f.record_size);
    ++f.index;
    recfiles.recfile_eof = false;
}

std::uint32_t recfile_position(const recfile& f) {
    return f.first_record + f.index;
}

void recfile_close(recfile& f) {
    if (f.buffer == nullptr) return;
    if (f.handle != -1) dos_close(f.handle);
    f.handle = -1;
    dos_freemem(f.buffer);
}
