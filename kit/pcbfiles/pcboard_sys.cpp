#include "kit/pcbfiles/pcboard_sys.h"

#include <cstring>
#include <string>

#include "kit/door/door_state.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/dos_layer.h"
#include "kit/support/errors.h"
#include "kit/support/texts.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"

namespace {

pcb::pcbsys_rec start_values() {
    pcb::pcbsys_rec r;
    std::memset(&r, ' ', sizeof r);
    set_field(r.ps_display, "-1");
    set_field(r.ps_connect_speed, "Local");
    set_field(r.ps_port_speed, "19200");
    return r;
}

// A byte count from dos_read, where -1 is a failed read: nothing was read,
// so nothing may be written back.
std::uint16_t bytes_read(int n, std::uint16_t most) {
    if (n <= 0) return 0;
    return n > most ? most : static_cast<std::uint16_t>(n);
}

// The name the new file is written under before it replaces the old one: in
// the same directory, so the rename stays on one disk.
pstring<50> temporary_name() {
    return path_join(dir_part(pcboard_sys_path), "PCBOARD.$$$");
}

// pcboard_sys_path with the last component spelt as the host disk has it,
// so that putting the new file in place keeps the name PCBoard created.
std::string final_name() {
    std::string name(pcboard_sys_path.view());
    const dos::host_path host = dos::map_name(name);
    if (host.error != 0 || !host.exists) return name;
    const std::string_view last = dos::name_last_component(name);
    const std::size_t slash = host.path.find_last_of('/');
    const std::string host_last = host.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!dos::same_dos_name(last, host_last)) return name;
    name.replace(name.size() - last.size(), last.size(), host_last);
    return name;
}

// Puts the complete new file in the place of the old one in one step, so
// that PCBoard finds either the old file or the new one, never neither and
// never a part. A failure is reported as the DOS layer reports a failed
// create of the file being put in place.
bool replace_file(std::string_view from, std::string_view to) {
    const dos::result r = dos::replace(from, to);
    dos_regs.ax = r.ax;
    if (r.carry) {
        dos_regs.flags |= 0x0001;
    } else {
        dos_regs.flags &= ~0x0001;
    }
    set_dos_name(pcboard_sys_path);
    report_dos_error(op_creat);
    return !r.carry;
}

}  // namespace

pcb::pcbsys_rec pcbsys_rec = start_values();
std::uint8_t pcbsys_ext[pcbsys_ext_size] = {};
std::uint16_t pcbsys_len = pcbsys_size;
std::uint16_t pcbsys_ext_len = 0;

void reset_pcboard_sys() {
    pcbsys_rec = start_values();
    std::memset(pcbsys_ext, 0, sizeof pcbsys_ext);
    pcbsys_len = pcbsys_size;
    pcbsys_ext_len = 0;
}

void read_pcboard_sys() {
    const std::int16_t handle = open_or_fail(pcboard_sys_path, 0, code_pcboard_sys_read);
    std::memset(&pcbsys_rec, 0, sizeof pcbsys_rec);
    pcbsys_len = bytes_read(dos_read(handle, &pcbsys_rec, pcbsys_size), pcbsys_size);
    pcbsys_ext_len = bytes_read(dos_read(handle, pcbsys_ext, pcbsys_ext_size), pcbsys_ext_size);
    dos_close(handle);
}

bool pcbsys_not_logged_in() {
    if (static_cast<std::uint8_t>(pcbsys_rec.ps_full_name[0]) <= 32) return true;
    const std::uint8_t* number = pcbsys_rec.ps_user_record.bytes;
    return (number[0] == ' ' && number[1] == ' ') || (number[0] == '-' && number[1] == '1');
}

void load_pcboard_sys() {
    read_pcboard_sys();
    if (pcbsys_not_logged_in()) {
        if (run_mode == '-' || run_mode == 'N' || run_mode == 'R') dos_delete(door_bat_path);
        param_6w = pcbsys_rec.ps_user_record.get();
        door_error("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }
    local_mode = pcbsys_rec.ps_connect_speed[0] == 'L';
    caller_speed = field_trimmed(pcbsys_rec.ps_connect_speed);
    ansi_mode = pcbsys_rec.ps_graphics == 'Y';
    caller_first_name = field_trimmed(pcbsys_rec.ps_first_name);
    caller_language = field_trimmed(pcbsys_rec.ps_language);
}

void save_pcboard_sys() {
    const pstring<50> temporary = temporary_name();
    const std::int16_t handle = dos_create(temporary);
    if (handle == -1) {
        set_dos_name(pcboard_sys_path);
        cant_open(code_pcboard_sys_write);
    }
    // A failed write is reported under the file's own name, not the
    // temporary one.
    set_dos_name(pcboard_sys_path);
    if (handle >= 2 && handle <= 10) handle_names[handle - 2] = dos_file_name;

    pcbsys_rec.ps_conference.set(user_rec.ur_last_conf);
    const std::uint16_t len = pcbsys_len < pcbsys_size ? pcbsys_len : pcbsys_size;
    const std::uint16_t ext_len =
        pcbsys_ext_len < pcbsys_ext_size ? pcbsys_ext_len : pcbsys_ext_size;
    write_or_fail(handle, &pcbsys_rec, len);
    write_or_fail(handle, pcbsys_ext, ext_len);
    dos_close(handle);

    // Only now, with the new file complete, does it take the old one's place.
    const std::string target = final_name();
    if (!replace_file(temporary, target)) {
        // The old file is still there, whole; the new one is litter.
        dos_delete(temporary);
        set_dos_name(pcboard_sys_path);
        cant_open(code_pcboard_sys_write);
    }
}

void blank_pcboard_sys() {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&pcbsys_rec);
    std::memset(bytes + pcbsys_blank_first, ' ', pcbsys_blank_last - pcbsys_blank_first + 1);
    save_pcboard_sys();
}
