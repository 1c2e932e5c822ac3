#include "kit/console/transcript.h"

#include <algorithm>
#include <string>

#include "kit/support/door_log.h"
#include "kit/support/dos_layer.h"
#include "kit/support/trace.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/screen/screen_lib.h"
#include "platform/screen/terminal.h"

namespace {

// The transcript's file.
struct transcript_state {
    // The DOS handle of the file; -1 without a transcript.
    std::int32_t handle = -1;
};
constinit transcript_state transcript;

// The setting as the sysop wrote it, for the reports.
std::string setting() {
    return "KESTREL_TRANSCRIPT=" + dos::getenv("KESTREL_TRANSCRIPT");
}

bool write_block(const char* bytes, std::size_t count) {
    if (transcript.handle < 0) return false;
    const auto h = static_cast<std::uint16_t>(transcript.handle);
    // Another node may share the file: each block goes at its end as it is then.
    if (dos::lseek(h, 0, 2).carry) return false;
    while (count > 0) {
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(count, 0xFFF0));
        const dos::result w = dos::write(h, bytes, n);
        if (w.carry || w.ax == 0) return false;
        bytes += w.ax;
        count -= w.ax;
    }
    return true;
}

// The screen library has stopped the transcript: the sysop hears of it once,
// on standard error and in the door log, without the screen (whose text the
// library was just writing).
void transcript_lost() {
    const std::string note = setting() + ": the file takes no more (a full disk?): no transcript";
    door_log_report(note + "\n");
    video::screen_local_note(note);
    if (transcript.handle >= 0) dos::close(static_cast<std::uint16_t>(transcript.handle));
    transcript.handle = -1;
}

}  // namespace

void reset_transcript() {
    video::set_transcript_writer(nullptr);
    // A file still open gives its handle back.
    if (transcript.handle >= 0) dos::close(static_cast<std::uint16_t>(transcript.handle));
    transcript = {};
}

void init_transcript() {
    reset_transcript();
    std::string name = dos::getenv("KESTREL_TRANSCRIPT");
    if (name.empty()) return;
    if (name.front() == '/') name = host_path_dos_name(name);
    dos::result r = dos::open(name, dos::open_mode(dos::access_write, dos::share_deny_none));
    if (r.carry && r.ax == dos::err_file_not_found) r = dos::create_new(name, 0);
    // Another node made it at the same moment.
    if (r.carry && r.ax == dos::err_file_exists)
        r = dos::open(name, dos::open_mode(dos::access_write, dos::share_deny_none));
    if (r.carry) {
        trace_line(setting() + ": cannot be opened (DOS error " + std::to_string(r.ax) +
                   "): no transcript");
        return;
    }
    transcript.handle = r.ax;
    video::set_transcript_writer(write_block, transcript_lost);
}

bool transcript_open() {
    return transcript.handle >= 0 && video::transcript_on();
}
