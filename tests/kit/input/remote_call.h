// The door in the middle of a remote call, for the input tests and the
// caller's-keys fuzz target: the local screen in memory, a far end on COM1
// opened by the interrupt-driven driver, every unit the input touches at its
// start values, and a caller who logged on at 13:00 with an hour to spend.
// Header-only and without the test framework, so that a fuzz target can use
// it.
#pragma once

#include <memory>

#include "kit/clean_door.h"
#include "kit/console/chat.h"
#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/serial/com_port.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/serial_far_end.h"
#include "platform/screen/terminal.h"

namespace input_test {

// The 8259 and the serial vectors as the BIOS leaves them.
inline void reset_machine() {
    hw::pic().reset();
    for (int irq = 0; irq < 8; ++irq) cpu::set_vector(hw::irq_vector(irq), nullptr);
}

inline void reset_input_units() {
    reset_pcboard_sys();
    reset_pcboard_dat();
    reset_user_rec();
    reset_output();
    reset_com_port();
    reset_commands();
    reset_keys();
    reset_time_limits();
    reset_chat();
    reset_errors();
    carrier_watch.logoff_state = -99;
    door.run_mode = '-';
    door.no_pause = false;
}

// Starts the call with far as the caller's end of COM1 (the clock in use is
// the test's).
inline void start_remote_call(std::unique_ptr<hw::serial_far_end> far) {
    test::start_clean_door();
    video::screen_open_memory(25);
    bios::clear_keys();
    reset_local_video();
    video_init();
    caller_window(local_screen.window_bottom);
    reset_machine();
    dos::set_console_writer([](const char*, std::size_t) {});
    reset_input_units();
    door.local_mode = false;
    door.bios_serial = false;
    serial.com_port = 1;
    // Logged on at 13:00 with 60 minutes; nothing else counts.
    pcbsys.pcbsys_rec.ps_logon_minute.set(13 * 60);
    pcbsys.pcbsys_rec.ps_time_allowed.set(60);
    pcbsys.pcbsys_rec.ps_conf_minutes.set(0);
    pcbsys.pcbsys_rec.ps_credit_minutes.set(0);
    pcbsys.pcbsys_rec.ps_extra_minutes.set(0);
    hw::attach_com(1, 0x3F8, 4, std::move(far));
    com_open();
}

// The port closed and every unit back at its start values, for whatever
// runs next in the process.
inline void end_remote_call() {
    com_close();
    hw::detach_all_coms();
    reset_machine();
    bios::clear_keys();
    reset_input_units();
    door.local_mode = true;
    video::screen_open_memory(25);
    test::leave_clean_door();
}

}  // namespace input_test
