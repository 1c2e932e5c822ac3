// The power-on reset: whatever a run changed in a device or service of the
// virtual PC, the machine switched on again is as the program finds it at
// its start.
#include "platform/pc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_printer.h"
#include "platform/bios/bios_timer.h"
#include "platform/bios/bios_video.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/video_memory.h"
#include "platform/line/line_select.h"
#include "platform/line/line_signals.h"
#include "platform/rt/heap.h"
#include "platform/rt/system.h"
#include "platform/rt/textfile.h"
#include "platform/screen/screen_lib.h"
#include "platform/screen/terminal.h"
#include "support/temp_dir.h"
#include "tests/platform/clean_machine.h"
#include "tests/platform/hw/fake_far_end.h"

namespace {

int pump_runs = 0;
// Stands in for a device. Only the count matters: if safe_point still calls it, the pump outlived
// the power-on.
void counting_pump() {
    ++pump_runs;
}
// Neither routine is meant to run. The cases need only their addresses, as values that differ from
// nullptr.
void isr() {}
void exit_routine() {}

int key_source_calls = 0;
// Claims a key on each call, whatever the argument, but the case looks at the counter alone.
bool counting_key_source(bool) {
    ++key_source_calls;
    return true;
}

// Filled only through capture_console, so text appearing here after a write to handle 1 means the
// hook is still installed.
std::string console_text;
void capture_console(const char* bytes, std::size_t count) {
    console_text.append(bytes, count);
}

// Reads as 0x5A so that it can't be mistaken for an empty port, which the check expects to read as
// 0xFF.
struct idle_device : hw::port_device {
    std::uint8_t port_read(std::uint16_t) override { return 0x5A; }
    void port_write(std::uint16_t, std::uint8_t) override {}
};

// Settings the start values depend on: none of the host's own.
class PowerOn : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        host::set_clock(&clk);
    }
    // Runs while the fixture's members still exist. The power-on comes first because a case that
    // stopped halfway may have left the card mapped or null_fd set as the exec console; only then
    // are the clock and the descriptor given up.
    void TearDown() override {
        pc::power_on();
        host::set_clock(nullptr);
        if (null_fd >= 0) close(null_fd);
        // The size is the one the heap case asked get_mem for. That case's change runs twice, so a
        // full run leaves two blocks here.
        for (void* p : taken) rt::free_mem(p, 100);
    }

    // Starts 100 ms before midnight. The wake-up case idles 10 ms, which reaches 23:59:59.910 and
    // stays within the day.
    host::manual_clock clk{2024, 5, 17, 23, 59, 59, 900};
    // Declared ahead of the drive settings below, whose initialisers use its path.
    test::temp_dir dir;
    test::cwd_guard cwd;  // a change of drive goes into the directory
    idle_device card;
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<void*> taken;  // blocks of the heap case, given back at the end
    platformtest::host_setting console{"KESTREL_CONSOLE", "none"};
    // Named without a value: the checks count on the defaults, such as 25 rows and 128 KB of free
    // heap, which a setting from the host's environment could change.
    platformtest::host_setting rows{"KESTREL_ROWS"}, heap{"KESTREL_HEAP"},
        memory{"KESTREL_DOS_MEMORY"}, lpt1{"KESTREL_LPT1"};
    platformtest::host_setting drive_d{"KESTREL_DRIVE_D", dir.path()},
        drive_e{"KESTREL_DRIVE_E", dir.path()};
};

// One row of the table. Since change runs twice in a case, it must be repeatable; at_start may
// disturb the machine while looking, because a power-on or another change follows it.
struct start_value {
    const char* what;
    std::function<void()> change;    // what a run leaves behind
    std::function<bool()> at_start;  // whether it is as at the start
};

TEST_F(PowerOn, EveryDeviceAndServiceIsBackToItsStartValue) {
    const start_value cases[] = {
        {"interrupt vectors", [] { cpu::set_vector(0x0C, isr); },
         [] { return cpu::get_vector(0x0C) == nullptr; }},
        {"interrupt flag", [] { cpu::disable_interrupts(); },
         [] { return cpu::interrupts_enabled(); }},
        {"device pumps", [] { cpu::add_device_pump(counting_pump); },
         [] {
             // Cleared first so that calls from earlier safe points don't count; a pump still
             // registered makes it at least 1.
             pump_runs = 0;
             cpu::safe_point();
             return pump_runs == 0;
         }},
        {"interrupt controller's mask", [] { hw::port_out(hw::pic_mask_port, 0x00); },
         [] { return hw::port_in(hw::pic_mask_port) == hw::pic_start_mask; }},
        {"a card on the port bus", [this] { hw::map_ports(0x300, 4, card); },
         [] { return hw::device_at(0x300) == nullptr && hw::port_in(0x300) == 0xFF; }},
        {"a COM port", [] { hw::attach_com(1, 0x3F8, 4, std::make_unique<test::fake_far_end>()); },
         [] { return hw::com_uart(1) == nullptr; }},
        {"the far-end factory", [] { hw::set_far_end_factory(&line::far_end_for); },
         [] { return hw::get_far_end_factory() == nullptr; }},
        {"the line's run mode", [] { line::set_remote_run(false); },
         [] { return line::remote_run(); }},
        {"a hang-up signal",
         [] {
             // The handlers must be in place before the raise, since SIGTERM by default would end
             // the test process.
             line::install_signal_handlers();
             raise(SIGTERM);
         },
         [] { return line::hangup_signal() == 0; }},
        {"the keyboard buffer", [] { bios::push_text("abc"); },
         [] { return bios::keys_waiting() == 0; }},
        {"the key source", [] { bios::set_key_source(counting_key_source); },
         [] {
             key_source_calls = 0;
             bios::key_pressed();
             return key_source_calls == 0;
         }},
        // A read on another day than the last read sees midnight passed.
        {"the timer's last read",
         [this] {
             // Leaves the last read on the 18th and the clock back on the 17th. If that read were
             // still remembered, the next one would find a different day and report midnight
             // passed.
             clk.set(2024, 5, 18, 8, 0, 0);
             bios::tick_count();
             clk.set(2024, 5, 17, 23, 59, 59, 900);
         },
         [] {
             // Starts as true so that a call which never writes the flag fails the check instead
             // of passing by luck.
             bool midnight = true;
             bios::tick_count(&midnight);
             return !midnight;
         }},
        {"the BIOS cursor and bell",
         [] {
             bios::set_cursor_position(7, 9);
             bios::teletype_output(7);
         },
         [] {
             const bios::cursor_position c = bios::get_cursor_position();
             return c.row == 0 && c.column == 0 && !bios::bell_requests_pending();
         }},
        {"video memory",
         [] {
             video::set_rows(43);
             video::set_video_mode(video::mode_mono_text);
             video::put_cell(0, 0, video::cell{'X', 0x1F});
         },
         [] {
             return video::rows() == 25 && video::video_mode() == video::mode_colour_text &&
                    video::dump_text().find('X') == std::string::npos;
         }},
        {"the screen library",
         [] {
             video::set_window(10, 5, 20, 8);
             video::set_text_attribute(0x1F);
             video::set_direct_video(false);
         },
         [] {
             // Window coordinates count from 1 and include both edges, so the whole 80 by 25
             // screen is 1, 1, 80, 25, unlike the BIOS cursor, whose home is 0, 0.
             const video::window_rect w = video::window();
             return w.left == 1 && w.top == 1 && w.right == 80 && w.bottom == 25 &&
                    video::text_attribute() == 0x07 && video::direct_video();
         }},
        {"the console's start-up", [] { video::screen_open_memory(30); },
         [this] {
             // The start-up takes the row count from the setting only if the console isn't open
             // yet. After screen_open_memory(30) the count would not become 43, so 43 shows a
             // fresh start. The setting is then withdrawn so that later cases get 25 rows again.
             rows.set("43");
             video::screen_startup();
             rows.set(std::nullopt);
             return video::rows() == 43;
         }},
        {"an open file", [this] { dos::open(dir.file("OPEN.DAT"), dos::access_read); },
         [this] {
             // The file is written here, and the loop runs this check before the change, so the
             // change finds a file to open. Handles 0 to 4 are the standard DOS ones, which makes
             // 5 the first free; a file left open holds 5 and pushes this one further.
             dir.write("OPEN.DAT", "x");
             const dos::result r = dos::open(dir.file("OPEN.DAT"), dos::access_read);
             const bool first_file_handle = !r.carry && r.ax == 5;
             dos::reset_files();
             return first_file_handle;
         }},
        {"an injected fault and the call count",
         [] { dos::inject_error(dos::service::open, dos::err_access_denied, -1); },
         [this] {
             // A leftover fault sets carry on this open. A count of exactly 1 means that no
             // earlier open is still counted.
             dir.write("FAULT.DAT", "x");
             const dos::result r = dos::open(dir.file("FAULT.DAT"), dos::access_read);
             if (!r.carry) dos::close(r.ax);
             return !r.carry && dos::call_count(dos::service::open) == 1;
         }},
        {"the console hook", [] { dos::set_console_writer(capture_console); },
         [] {
             console_text.clear();
             // Once the hook is gone the byte may go to stderr; capturing it keeps it out of the
             // test's own output.
             testing::internal::CaptureStderr();
             dos::write(1, "x", 1);
             testing::internal::GetCapturedStderr();
             return console_text.empty();
         }},
        {"the door's environment", [] { dos::setenv("KESTREL_T_POWER_ON", "set"); },
         [] { return !dos::env_exists("KESTREL_T_POWER_ON"); }},
        // Drives D and E are one directory: E is the current drive only while
        // it is the one chosen.
        {"the DOS names' chosen drive", [] { dos::change_drive('E'); },
         [] { return dos::current_drive() != 'E'; }},
        {"the memory arena", [] { dos::reset_memory(64 * 16); },
         [] { return dos::memory_size() > 64 * 16; }},
        {"Ctrl-Break checking", [] { dos::set_break_check(true); },
         [] { return !dos::get_break_check(); }},
        {"the command line",
         [] {
             const char* argv[] = {"KESTREL", "RATIO.CFG"};
             dos::set_arguments(2, argv);
         },
         [] { return dos::param_count() == 0 && dos::param_str(0).empty(); }},
        // Without a console of its own exec runs nothing (error 1).
        {"the program run last and its console",
         [this] {
             // With a console set, exec does run the program, and /bin/false leaves a return code
             // other than 0 for the check to find.
             dos::set_exec_console(null_fd);
             dos::exec("/bin/false", "");
         },
         [] { return dos::child_return_code() == 0 && dos::exec("/bin/true", "") == 1; }},
        {"a printer",
         [this] {
             dos::setenv("KESTREL_LPT1", dir.file("printer.txt"));
             bios::print_char(0, 'p');
         },
         [] { return bios::printer_status(0) == bios::printer_time_out; }},
        {"the standard output",
         [] {
             // Without a flush function the four characters of "held" stay in the buffer, so
             // buf_pos is no longer 0.
             rt::std_files.std_output.flush_func = nullptr;
             rt::write(rt::std_files.std_output, "held");
         },
         [] {
             return rt::std_files.std_output.buf_pos == 0 &&
                    rt::std_files.std_output.flush_func != nullptr;
         }},
        {"the I/O result and checks",
         [] {
             rt::io.in_out_res = 5;
             rt::io.io_checks = false;
         },
         [] { return rt::io.in_out_res == 0 && rt::io.io_checks; }},
        {"the exit chain",
         [] {
             // The fields are set directly rather than by ending the program, which would take the
             // test down with it.
             rt::program.exit_proc = exit_routine;
             rt::program.exit_code = 3;
             rt::program.error_addr = 0x10000001;
         },
         [] {
             return rt::program.exit_proc == nullptr && rt::program.exit_code == 0 &&
                    rt::program.error_addr == 0;
         }},
        {"the heap",
         [this] {
             rt::reset_heap(4096);
             taken.push_back(rt::get_mem(100));
         },
         [] { return rt::mem_avail() == 128 * 1024; }},
        {"a wake-up request", [] { host::wake_within(0); },
         [this] {
             // A pending wake-up cuts the idling short, so fewer than 10 ms are counted; with none
             // pending the full 10 are. The clock is then put back to its starting time.
             const std::int64_t before = clk.idled_ms();
             clk.idle(10);
             clk.set(2024, 5, 17, 23, 59, 59, 900);
             return clk.idled_ms() - before == 10;
         }},
    };
    for (const start_value& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, so that the first look judges a fresh start. The
        // second power-on below undoes what that look itself did, such as writing to the console
        // or moving the timer's last read.
        pc::power_on();
        ASSERT_TRUE(c.at_start()) << "not so at the start";
        pc::power_on();
        c.change();
        // Proves that the check can tell the difference; without it, a change with no effect would
        // pass as a successful reset.
        EXPECT_FALSE(c.at_start()) << "the change did not take";
        // In the open file case, for example, the check ends with reset_files, so without a second
        // change the final power-on would have no open file left to close.
        c.change();  // once more: looking may have used it up
        pc::power_on();
        EXPECT_TRUE(c.at_start()) << "not reset by the power-on";
    }
}

}  // namespace
