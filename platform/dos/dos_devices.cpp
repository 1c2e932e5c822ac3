// DOS's character devices and the console
#define _FILE_OFFSET_BITS 64  // the 32-bit build must see large files and times too

#include "platform/dos/dos_devices.h"

#include "platform/dos/dos_names.h"
#include "platform/host/report_stream.h"

namespace dos {

namespace {

struct device_name {
    std::string_view name;
    device dev;
};
constexpr device_name device_names[] = {
    {"CON", device::console},  {"NUL", device::null},     {"AUX", device::aux},
    {"PRN", device::printer},  {"COM1", device::aux},     {"COM2", device::aux},
    {"COM3", device::aux},     {"COM4", device::aux},     {"LPT1", device::printer},
    {"LPT2", device::printer}, {"LPT3", device::printer},
};

// Standard error is the sysop's: a host that never reads it must not hold
// the door up.
void host_stderr_writer(const char* bytes, std::size_t count) {
    host::write_report_stream(bytes, count);
}

std::size_t no_console_input(char*, std::size_t) {
    return 0;
}

// Where the console device's bytes go and come from: the hooks the door and
// the tests set, else standard error and no input.
struct console_hooks_state {
    console_writer writer = host_stderr_writer;
    console_reader reader = no_console_input;
};
constinit console_hooks_state hooks;

}  // namespace

device device_of(std::string_view name) {
    std::string_view base = name_last_component(name);
    // Cuts at the first dot, so CON.TXT is looked up as CON; without a dot the whole component is
    // kept.
    base = base.substr(0, base.find('.'));
    for (const device_name& d : device_names) {
        if (same_dos_name(base, d.name)) return d.dev;
    }
    return device::none;
}

std::size_t device_read(device dev, char* bytes, std::size_t count) {
    if (dev != device::console) return 0;
    std::size_t n = hooks.reader(bytes, count);
    return n > count ? count : n;
}

void device_write(device dev, const char* bytes, std::size_t count) {
    if (dev == device::console && count > 0) hooks.writer(bytes, count);
}

void set_console_writer(console_writer w) {
    hooks.writer = w ? w : host_stderr_writer;
}
void set_console_reader(console_reader rd) {
    hooks.reader = rd ? rd : no_console_input;
}

void reset_console_hooks() {
    hooks = {};
}

}  // namespace dos
