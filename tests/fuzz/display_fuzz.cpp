// Feeds arbitrary bytes to the display-file engine: written as a display file
// and shown in each mode (ordinary, plain, help, help with a pending topic),
// and written as a command translation table for xlat. The first bytes
// choose the caller's settings and what the local keyboard holds for the
// prompts inside the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/console/chat.h"
#include "kit/console/local_video.h"
#include "kit/display/display_file.h"
#include "kit/display/xlat.h"
#include "kit/door/door_state.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/heap_strings.h"
#include "kit/support/readbas.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

// A help file may send the caller back to its top for as long as the caller
// presses Enter: the call "ends" once this much has been shown, which stops
// every display at its next page check. A prompt whose keys have run out
// ends the call by the keyboard time-out, on a clock that moves only while
// the door waits.
constexpr std::size_t output_limit = 1 << 12;
std::size_t output_seen = 0;

int count_write(rt::text_file& f) {
    output_seen += f.buf_pos;
    f.buf_pos = 0;
    if (output_seen > output_limit) input.call_ended = true;
    return 0;
}
int count_open(rt::text_file& f) {
    f.in_out_func = count_write;
    f.flush_func = count_write;
    f.close_func = count_write;
    return 0;
}
std::string work_dir;
std::string display_name;
std::string table_name;

host::manual_clock test_clock{1991, 4, 1, 13, 0, 0};

// The keys of the input may hold sysop keys. Nothing but the sysop ends a
// chat (F10), and the time-outs do not run in one: once the input's keys
// have run out in a chat, the call ends.
bool sysop_at_keyboard(bool) {
    if (chat.chat_active && bios::keys_waiting() == 0) input.call_ended = true;
    // Otherwise no key comes that the input did not hold: a wait for one
    // (the scan code of a lone extended key) ends at once.
    return bios::keys_waiting() > 0;
}

void set_up() {
    bios::set_key_source(sysop_at_keyboard);
    host::set_clock(&test_clock);
    // The DOS layer's reports go nowhere.
    fuzz::quiet_trace();
    rt::assign_driver(local_screen.local_console, "", count_open);
    rt::rewrite(local_screen.local_console);
    // Absolute names (drive C: is the host root) whose file names keep to
    // DOS's eight characters, in a directory of their own: each variant of
    // a display name is looked for there. The current directory is
    // libFuzzer's.
    work_dir = fuzz::make_dir(fuzz::temp_dir(30), "K", 7);
    display_name = work_dir + "/DISPLAY";
    // Where the shell (F5) comes back to.
    door.start_dir = "C:" + work_dir;
    table_name = work_dir + "/XLAT";
    // A display request is checked against the download security file; an
    // empty one allows every file (a missing one would end the door).
    const std::string security_name = work_dir + "/DLPATH";
    fuzz::write_file(security_name, "", 0);
    savestr(pcbdat_config.security_file_name, security_name);
}

void fresh_call(std::uint8_t flags, std::string_view keys) {
    reset_output();
    reset_pcboard_sys();  // the local screen shows the call
    door.local_mode = true;
    door.run_mode = 'K';  // a LOCAL run: no time limit
    output.ansi_mode = (flags & 1) != 0;
    static constexpr std::uint8_t pages[4] = {0, 6, 10, 23};
    user.user_rec.ur_page_length = pages[(flags >> 1) & 3];
    door.security_level = static_cast<std::int16_t>(flags >> 3);
    reset_keys();
    reset_time_limits();
    pcbdat_config.keyboard_timeout = 1;
    test_clock.set(1991, 4, 1, 13, 0, 0);
    cmd.cmd_line.clear();
    cmd.cmd_word.clear();
    output_seen = 0;
    bios::clear_keys();
    bios::push_text(keys);
}

constexpr std::size_t head_max = 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    const std::size_t head = size < head_max ? size : head_max;
    const std::uint8_t flags = head > 0 ? data[0] : 0;
    const std::string_view keys(reinterpret_cast<const char*>(data) + (head > 0 ? 1 : 0),
                                head > 0 ? head - 1 : 0);
    const std::uint8_t* body = data + head;
    const std::size_t body_size = size - head;

    if (!fuzz::write_file(display_name, body, body_size)) return 0;
    for (const std::uint8_t mode : {display_ordinary, display_plain, display_helpfile}) {
        fresh_call(flags, keys);
        display_file(display_name, mode);
    }
    // The help file searched for a topic given before it was called.
    fresh_call(flags, keys);
    cmd.cmd_line = keys;
    display_help(display_name);

    // The same bytes as a translation table. A DISP- translation shows what
    // it names, and a name from the input could be a device (CON waits for
    // the keyboard) or a directory (retried for fifteen seconds): the input's
    // names are kept off other files, and each DISP- shows the display file
    // above, the input's own name following it as the next word.
    std::string sanitized(reinterpret_cast<const char*>(body), body_size);
    for (char& c : sanitized) {
        if (c == '/' || c == '\\' || c == ':' || c == '.') c = '_';
    }
    const std::string disp = "DISP-";
    std::string table;
    for (std::size_t at = 0; at < sanitized.size();) {
        const std::size_t found = sanitized.find(disp, at);
        table.append(sanitized, at, found == std::string::npos ? std::string::npos : found - at);
        if (found == std::string::npos) break;
        table += disp + display_name + " ";
        at = found + disp.size();
    }
    if (!fuzz::write_file(table_name, table.data(), table.size())) return 0;
    fresh_call(flags, "");
    readbas.comment_char = '#';
    cmd.cmd_line = keys;
    xlat(table_name);
    fresh_call(flags, "");
    return 0;
}
