// Feeds arbitrary bytes to the download security check as the security file,
// and asks it about a few file names and one made of the input. The first
// bytes choose the caller's level and what the local keyboard holds for the
// password prompts and the pauses; once the keys are used up, the keyboard
// time-out (on a clock that moves only while the door waits) ends the call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/console/local_video.h"
#include "kit/display/file_security.h"
#include "kit/door/door_state.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/readbas.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

host::manual_clock test_clock{1991, 4, 1, 13, 0, 0};
std::string file_name;

void set_up() {
    // Everything shown and every report goes nowhere.
    fuzz::quiet_trace();
    fuzz::open_discarding(local_screen.local_console);
    host::set_clock(&test_clock);
    // An absolute name (drive C: is the host root) within the 50 characters
    // of the security file's name.
    file_name = fuzz::file_name(fuzz::temp_dir(30), "DL", 8, ".LST");
}

constexpr std::size_t head_max = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    const std::size_t head = size < head_max ? size : head_max;
    const std::uint8_t flags = head > 0 ? data[0] : 0;
    // No zero bytes: a zero is the first half of an extended key, which
    // would reach the sysop's function keys (a DOS shell among them).
    std::string keys(reinterpret_cast<const char*>(data) + (head > 0 ? 1 : 0),
                     head > 0 ? head - 1 : 0);
    std::erase(keys, '\0');
    if (!fuzz::write_file(file_name, data + head, size - head)) return 0;
    // A name made of the input's keys: any bytes, any length.
    const std::string& own_name = keys;
    const std::string names[] = {
        "C:\\FILES\\A.ZIP", "c:/files/readme.txt", "SECRET.TXT", "D:", "\\", own_name};
    for (const std::string& name : names) {
        reset_output();
        reset_pcboard_sys();
        reset_user_rec();
        user.user_rec.ur_expert = (flags & 1) ? 'Y' : 'N';
        door.local_mode = true;
        door.run_mode = 'K';
        pcbdat_config.keyboard_timeout = 1;
        door.security_level = static_cast<std::int16_t>(flags >> 1);
        readbas.comment_char = (flags & 0x80) ? ';' : '#';
        input.call_ended = false;
        cmd.cmd_line.clear();
        cmd.cmd_word.clear();
        output.line_count = 1;
        bios::clear_keys();
        bios::push_text(keys);
        check_file_access(name, file_name);
        if (readbas.readbas_buffer != nullptr) __builtin_trap();  // the file was left open
    }
    return 0;
}
