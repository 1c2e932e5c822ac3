// Feeds arbitrary bytes to the door as a caller types them on the serial
// line: through the UART and the kit's interrupt-driven driver into the key
// wait, the line editor (echo on and off, short and long maximums) and the
// prompts (More, the pause, the prompt without choices), on a clock that
// moves only while the door waits. The first byte chooses the caller's
// settings. Whatever arrives, a line never passes its maximum and every
// wait ends (the keyboard time-out ends a call whose bytes have run out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "kit/console/chat.h"
#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/prompts.h"
#include "kit/input/time_limits.h"
#include "kit/output/com_port.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/errors.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/line/line_pair.h"
#include "platform/screen/terminal.h"

namespace {

host::manual_clock test_clock{1991, 4, 1, 13, 0, 0};

void set_up() {
    host::set_clock(&test_clock);
    video::screen_open_memory(25);
    reset_local_video();
    video_init();
    caller_window(window_bottom);
    dos::set_console_writer([](const char*, std::size_t) {});
}

void fresh_call(std::uint8_t flags) {
    test_clock.set(1991, 4, 1, 13, 0, 0);
    bios::clear_keys();
    hw::pic().reset();
    for (int irq = 0; irq < 8; ++irq) cpu::set_vector(hw::irq_vector(irq), nullptr);
    reset_pcboard_sys();
    reset_pcboard_dat();
    reset_user_rec();
    reset_output();
    reset_com_port();
    reset_commands();
    reset_keys();
    reset_time_limits();
    reset_chat();
    init_errors();
    logoff_state = -99;
    run_mode = (flags & 1) ? 'N' : '-';
    no_pause = false;
    local_mode = false;
    bios_serial = false;
    com_port = 1;
    ansi_mode = (flags & 2) != 0;
    pcbdat_config.allow_all_chars = (flags & 4) != 0;
    pcbdat_config.keyboard_timeout = 1;
    static constexpr std::uint8_t pages[4] = {0, 6, 10, 23};
    user_rec.ur_page_length = pages[(flags >> 3) & 3];
    user_rec.ur_expert = (flags & 32) ? 'Y' : 'N';
    pcbsys_rec.ps_logon_minute.set(13 * 60);
    // Little time left: the warnings and the time limit come into play.
    pcbsys_rec.ps_time_allowed.set((flags & 64) ? 3 : 60);
    pcbsys_rec.ps_conf_minutes.set(0);
    pcbsys_rec.ps_credit_minutes.set(0);
    pcbsys_rec.ps_extra_minutes.set(0);
}

void check_line(const string255& buffer, int max) {
    if (buffer.size() > static_cast<std::size_t>(max) && buffer != "\xE3") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    fresh_call(flags);
    auto far = std::make_unique<line::pair_far_end>();
    line::pair_far_end* caller = far.get();
    hw::attach_com(1, 0x3F8, 4, std::move(far));
    com_open();
    if (size > 1) caller->push(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    // Prompts in turn until the bytes have run out (the next wait then
    // ends the call) or the call has ended otherwise.
    for (int round = 0; round < 64 && !call_ended; ++round) {
        string255 buffer;
        switch (round % 6) {
            case 0:
                line_count = 30;
                more_prompt();
                break;
            case 1:
                get_line(buffer, 255);
                check_line(buffer, 255);
                break;
            case 2:
                buffer = "ab";
                line_input(buffer, 3, true);
                check_line(buffer, 3);
                break;
            case 3:
                line_input(buffer, 20, false);
                check_line(buffer, 20);
                break;
            case 4:
                ask_none("Which?");
                while (!cmd_line.empty()) next_word();
                break;
            default:
                press_enter();
                break;
        }
        if (caller->typed_left() == 0 && round % 6 == 5) break;
    }
    com_close();
    hw::detach_all_coms();
    return 0;
}
