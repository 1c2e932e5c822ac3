// The host's standard error as the sysop's report stream: what the door
// writes there may never hold up the caller's session. A reader that is
// stuck (a host that never reads the pipe) costs a write at most a short
// wait and the whole run at most a few seconds of waiting; a reader that is
// gone costs nothing. What cannot be written is dropped and counted.
//
// The host's own descriptor is never made non-blocking: its file status
// flags belong to an open file description that the host shares (a pipe's
// O_NONBLOCK would change for the host's other writers too). A pipe or a
// terminal is opened again through /proc/self/fd/2, a description of the
// door's own that may be non-blocking; a socket is written with
// MSG_DONTWAIT; a file never waits for a reader. Without /proc, each write
// waits for room with poll and is small enough to fit the room poll found.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Writes bytes to standard error within the waits above; true when the
// stream is still there (also when bytes were dropped because its reader
// is stuck), false once it is gone (its reader closed it, or there is no
// standard error).
bool write_report_stream(const char* bytes, std::size_t count);

// Bytes dropped so far, and whether the stream has gone.
std::uint64_t report_stream_dropped();
bool report_stream_gone();

// The longest wait for room in one write, and in all writes of a run.
inline constexpr int report_wait_per_write_ms = 500;
inline constexpr int report_wait_per_run_ms = 2000;

// The start values: nothing dropped, no wait spent, the door's own
// descriptor (if any) closed.
void reset_report_stream();

}  // namespace host
