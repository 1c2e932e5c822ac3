#include "platform/pc.h"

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
#include "platform/host/device_trace.h"
#include "platform/host/report_stream.h"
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

namespace pc {

void power_on() {
    // What holds host resources lets them go first, while the devices it
    // talks to are still there: the terminal is given back, the UARTs push
    // out what they hold to their far ends and take their lines, pumps and
    // idle descriptors with them, printers finish.
    video::reset_console();
    hw::reset_com_ports();
    line::reset_line_select();
    line::reset_signals();
    bios::close_printers();

    // The device trace, as KESTREL_TRACE asks, from the machine's first
    // access on.
    host::start_device_trace();

    // Then the machine itself, from the bus and the processor up.
    hw::reset_port_bus();
    hw::pic().reset();
    cpu::reset();
    host::reset_idle();
    host::reset_report_stream();
    bios::reset_timer();
    bios::reset_keyboard();
    bios::reset_video_service();
    video::reset_video_memory();
    video::screen_lib_reset();

    dos::reset_files();
    dos::reset_names();
    dos::reload_memory();
    dos::reset_system();
    dos::reset_exec();

    rt::reset_text_files();
    rt::reset_exit_chain();
    rt::reload_heap();
}

}  // namespace pc
