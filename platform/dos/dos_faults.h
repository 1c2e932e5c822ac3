// Faults a test can inject into the DOS file services, and the count of
// calls of each service, so that tests can make a read fail half-way through
// a file or count the retries of a caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_types.h"

namespace dos {

// The services a test can make fail, one counter and one pending fault each.
// A replace counts as a rename; a temporary file's create as a create.
enum class service : std::uint8_t {
    open,
    create,
    close,
    read,
    write,
    lseek,
    remove,
    rename,
    attributes,
    find,
};
inline constexpr std::size_t service_count = 10;

// For tests: the next `times` calls of the service fail with `code` before
// touching the disk. times = 0 clears; a negative count fails every call
// until cleared. With pass_first, that many calls first go through as usual
// (a read that fails half-way through a file). A write that fails with
// err_disk_full writes nothing and reports no error, as DOS answers a write
// to a full disk: a count of 0. A close that fails still closes the handle,
// as the host's close does.
void inject_error(service s, std::uint16_t code, int times, int pass_first = 0);
// Number of calls made so far of the service, for tests that count retries.
int call_count(service s);

// For the platform's own services: counts a call of the service and gives
// the injected error, when one is pending, in out.
bool take_injected_error(service s, result& out);
// Clears every pending fault and call count (part of reset_files).
void reset_faults();

}  // namespace dos
