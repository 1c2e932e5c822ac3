#include "kit/pcbfiles/users_sys.h"

#include <cstring>
#include <string_view>

#include "kit/door/door_state.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_layer.h"
#include "platform/rt/system.h"
#include "platform/rt/textfile.h"

constinit users_sys_state usersys;

namespace {

// These messages are for the sysop alone: the local screen, never the
// caller, never the log.
void say_locally(std::string_view message) {
    rt::write(rt::std_files.std_output, message);
    rt::writeln(rt::std_files.std_output);
}

// The door cannot work without the file, but PCBoard has nothing to clean up
// either: exit code 0, with only the serial port shut down so that no
// interrupt handler is left pointing into released memory.
[[noreturn]] void give_up(std::string_view message) {
    say_locally(message);
    com_close();
    rt::halt(0);
}

}  // namespace

void reset_users_sys() {
    usersys = {};
}

pstring<64> users_sys_name() {
    pstring<64> name(door.system_dir);
    name += "\\users.sys";
    return name;
}

void load_users_sys() {
    usersys.users_sys_handle = dos_open(users_sys_name(), 0);
    if (usersys.users_sys_handle == -1) give_up("Can't open USERS.SYS!");
    if (dos_read(usersys.users_sys_handle, &usersys.users_sys_header,
                 sizeof usersys.users_sys_header) !=
        static_cast<int>(sizeof usersys.users_sys_header)) {
        give_up("USERS.SYS header read error!");
    }
    const int n =
        dos_read(usersys.users_sys_handle, &usersys.users_sys_rec, sizeof usersys.users_sys_rec);
    if (n != static_cast<int>(sizeof usersys.users_sys_rec)) {
        // What the file did not hold reads as zero bytes.
        const std::size_t kept = n > 0 ? static_cast<std::size_t>(n) : 0;
        std::memset(reinterpret_cast<std::uint8_t*>(&usersys.users_sys_rec) + kept, 0,
                    sizeof usersys.users_sys_rec - kept);
        say_locally("USERS.SYS record read error!");
    }
    dos_close(usersys.users_sys_handle);
    usersys.users_sys_handle = -1;
}

void save_users_sys() {
    usersys.users_sys_handle = dos_open(users_sys_name(), 1);
    if (usersys.users_sys_handle == -1) give_up("Can't open USERS.SYS!");
    usersys.users_sys_header.us_updated = 1;
    // Header and record in one write: two writes of which the first failed
    // would leave the old header (not updated) over the new counters.
    std::uint8_t file[sizeof usersys.users_sys_header + sizeof usersys.users_sys_rec];
    std::memcpy(file, &usersys.users_sys_header, sizeof usersys.users_sys_header);
    std::memcpy(file + sizeof usersys.users_sys_header, &usersys.users_sys_rec,
                sizeof usersys.users_sys_rec);
    dos_write(usersys.users_sys_handle, file, sizeof file);
    // The run goes on either way; the sysop is told, as of a failed read
    // (a full disk gives no DOS error of its own).
    if (dos_io.write_short) say_locally("USERS.SYS write error!");
    dos_close(usersys.users_sys_handle);
    usersys.users_sys_handle = -1;
}
