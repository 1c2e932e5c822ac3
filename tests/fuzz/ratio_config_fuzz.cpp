// Feeds arbitrary bytes to the door as its ratio configuration file, with the
// caller's counters taken from the first bytes, and runs the header read and
// the level table with the ratio checks as the main sequence does. A run-time
// error (a bad number, a real out of range) or an ending of the door comes
// back here through the exit chain instead of ending the fuzzer.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sanitizer/lsan_interface.h>

#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/door/kit_init.h"
#include "kit/pcbfiles/users_sys.h"
#include "main/ratio_config.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/system.h"
#include "platform/rt/textfile.h"
#include "platform/screen/terminal.h"
#include "support/pcboard_fixtures.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

std::jmp_buf back_here;
std::string node;

void back_to_the_fuzzer() {
    std::longjmp(back_here, 1);
}

void set_up() {
    // A short absolute node directory (drive C: is the host root), holding
    // the files the ratio checks write back.
    node = fuzz::make_dir("/tmp", "RF", 8);
    dos::setenv("KESTREL_CONSOLE", "none");
    video::screen_open_memory(25);
    video_init();
    const std::string config = node + "/RATIO.CFG";
    const char* args[] = {"kestrel", config.c_str(), node.c_str(), "LOCAL"};
    dos::set_arguments(4, args);
    kit_init();
    std::string pcboard_sys(test::pcbsys_at::size, ' ');
    fuzz::write_file(node + "/PCBOARD.SYS", pcboard_sys.data(), pcboard_sys.size());
    std::string users_sys(test::users_sys_at::size, '\0');
    fuzz::write_file(node + "/users.sys", users_sys.data(), users_sys.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    // The caller's counters: level, calls, uploads, downloads and the byte
    // totals, from the first 16 bytes.
    std::uint8_t counters[16] = {};
    const std::size_t taken = size < sizeof counters ? size : sizeof counters;
    std::memcpy(counters, data, taken);
    std::memset(&usersys.users_sys_rec, 0, sizeof usersys.users_sys_rec);
    usersys.users_sys_rec.us_security.set(static_cast<std::int16_t>(counters[0] % 4));
    usersys.users_sys_rec.us_calls.set(static_cast<std::uint16_t>(counters[1] | counters[2] << 8));
    usersys.users_sys_rec.us_uploads.set(static_cast<std::int16_t>(counters[3] % 8));
    usersys.users_sys_rec.us_downloads.set(static_cast<std::int16_t>(counters[4]));
    usersys.users_sys_rec.us_messages.set(counters[5] % 4);
    std::int32_t bytes_down, bytes_up;
    std::memcpy(&bytes_down, counters + 6, 4);
    std::memcpy(&bytes_up, counters + 10, 4);
    usersys.users_sys_rec.us_bytes_down.set(bytes_down);
    usersys.users_sys_rec.us_bytes_up.set(bytes_up);
    fuzz::write_file(std::string(door.config_path.view()), data + taken, size - taken);

    rt::io.in_out_res = 0;
    rt::io.io_checks = true;
    // A run-time error leaves through the exit chain and the jump skips the
    // destructors of what was being read; the real door ends there, so those
    // blocks are not leaks to report.
    __lsan_disable();
    if (setjmp(back_here) == 0) {
        rt::program.exit_proc = back_to_the_fuzzer;
        load_ratio_config();
        enforce_level_table();
    }
    __lsan_enable();
    rt::program.exit_proc = nullptr;
    rt::program.error_addr = 0;
    rt::io.in_out_res = 0;
    if (ratio_cfg.ratio_config.mode != rt::text_mode::closed) {
        rt::io.io_checks = false;
        rt::close(ratio_cfg.ratio_config);
        rt::io_result();
        rt::io.io_checks = true;
    }
    return 0;
}
