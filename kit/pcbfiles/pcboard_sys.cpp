#include "kit/pcbfiles/pcboard_sys.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/record_io.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/dos_layer.h"
#include "kit/support/texts.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"

namespace {

// A byte count from dos_read, where -1 is a failed read: nothing was read,
// so nothing may be written back.
std::uint16_t bytes_read(int n, std::uint16_t most) {
    if (n <= 0) return 0;
    return n > most ? most : static_cast<std::uint16_t>(n);
}

// pcboard_sys_path with the last component spelt as the host disk has it,
// so that putting the new file in place keeps the name PCBoard created.
std::string final_name() {
    std::string name(door.pcboard_sys_path.view());
    const dos::host_path host = dos::map_name(name);
    if (host.error != 0 || !host.exists) return name;
    const std::string_view last = dos::name_last_component(name);
    const std::size_t slash = host.path.find_last_of('/');
    const std::string host_last = host.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!dos::same_dos_name(last, host_last)) return name;
    name.replace(name.size() - last.size(), last.size(), host_last);
    return name;
}

// The directory of pcboard_sys_path as written, with its separator ("PCB\",
// "C:\", "C:", or nothing for the current directory).
std::string_view own_directory() {
    const std::string_view path = door.pcboard_sys_path.view();
    const std::size_t end = path.find_last_of("\\/:");
    return end == std::string_view::npos ? std::string_view() : path.substr(0, end + 1);
}

// The byte of a copy in the making that its run holds locked (far past any
// PCBOARD.SYS, below the caller log's append turn).
constexpr std::uint32_t copy_in_making_at = 0x7FFFFFFE;

// The bytes the file held when this run last read or wrote it, for telling
// a save that changes them from one that may not; none before any.
struct last_known_file {
    std::uint8_t last_known[pcbsys_size + pcbsys_ext_size] = {};
    int last_known_len = -1;
};
constinit last_known_file disk;

// Reads an open file into buf until its end or until buf is full (one byte
// more than any PCBOARD.SYS, so that a longer file shows): the count, or -1
// when a read failed.
int read_whole_copy(std::uint16_t handle, std::uint8_t* buf, std::size_t size) {
    int got = 0;
    while (got < int(size)) {
        const dos::result r =
            dos::read(handle, buf + got, static_cast<std::uint16_t>(int(size) - got));
        if (r.carry) return -1;
        if (r.ax == 0) break;
        got += r.ax;
    }
    return got;
}

// A name create_temporary gives: eight hex digits.
bool temporary_name(std::string_view name) {
    if (name.size() != 8) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Whether bytes are a copy of the PCBOARD.SYS this run read that a save was
// making: as long as the file, and the same where no save changes it (the
// bytes after the caller area but the conference, and what follows the
// record), and either the same caller (record number and name) or the
// caller area blanked, as a save after the call ended leaves it.
bool copy_of_loaded(const std::uint8_t* bytes, int n) {
    if (n != disk.last_known_len || n == 0) return false;
    const int record = n < pcbsys_size ? n : pcbsys_size;
    constexpr int conference = int(offsetof(pcb::pcbsys_rec, ps_conference));
    for (int i = int(pcbsys_blank_last) + 1; i < n; ++i) {
        if (i >= conference && i < conference + 2) continue;
        if (bytes[i] != disk.last_known[i]) return false;
    }
    bool blank = true;
    for (int i = int(pcbsys_blank_first); i <= int(pcbsys_blank_last) && i < record; ++i)
        blank = blank && bytes[i] == ' ';
    if (blank) return true;
    const auto same = [&](std::size_t at, std::size_t width) {
        return int(at + width) <= record &&
               std::memcmp(bytes + at, disk.last_known + at, width) == 0;
    };
    return same(offsetof(pcb::pcbsys_rec, ps_user_record), 2) &&
           same(offsetof(pcb::pcbsys_rec, ps_full_name), sizeof pcbsys.pcbsys_rec.ps_full_name);
}

// Removes the copies of PCBOARD.SYS that runs killed while they saved it left
// in its directory (a live run holds its copy locked), and nothing else: a
// file of such a name that is not a copy of this node's PCBOARD.SYS stays.
// Nothing of this is reported; a file that cannot be looked at stays.
void remove_leftover_copies() {
    const std::string dir(own_directory());
    const dos::host_path host = dos::map_name(dir + ".");
    std::vector<std::string> names;
    if (host.error != 0 || !dos::names_listing(host.path, names)) return;
    for (const std::string& name : names) {
        if (!temporary_name(name)) continue;
        const std::string dos_name = dir + name;
        const dos::result opened =
            dos::open(dos_name, dos::open_mode(dos::access_read_write, dos::share_deny_none));
        if (opened.carry) continue;
        const std::uint16_t h = opened.ax;
        bool leftover = false;
        if (!dos::lock(h, copy_in_making_at, 1, false).carry) {
            std::uint8_t bytes[pcbsys_size + pcbsys_ext_size + 1];
            const int got = read_whole_copy(h, bytes, sizeof bytes);
            leftover = got >= 0 && copy_of_loaded(bytes, got);
        }
        dos::close(h);
        if (leftover) dos::remove(dos_name);
    }
}

bool wrote_all(std::uint16_t handle, const void* bytes, std::uint16_t count) {
    const dos::result r = dos::write(handle, bytes, count);
    return !r.carry && r.ax == count;
}

// Writes the new file whole under a name of this run's own in the same
// directory, then puts it in the place of the old one in one step, so that
// PCBoard (and another node looking) finds the old file or the new one, never
// a part of either. False, with nothing left behind and nothing reported,
// wherever this cannot be done: the directory takes no new file, the disk has
// no room for a second copy, the old file is read-only or is not a plain file
// of one name, or its owner or group could not be kept.
bool replace_whole(std::uint16_t len, std::uint16_t ext_len) {
    std::string temporary;
    const dos::result created = dos::create_temporary(own_directory(), 0, temporary);
    if (created.carry) return false;
    // Held while the copy is made, so that a later run tells a live run's
    // copy from one a killed run left behind.
    dos::lock(created.ax, copy_in_making_at, 1, false);
    // The copy is new and this run's own, so a record with nothing after it
    // is whole once the record is written: no write of nothing (which would
    // set the file's end where it already is, at the cost of a truncation).
    const bool written = wrote_all(created.ax, &pcbsys.pcbsys_rec, len) &&
                         (ext_len == 0 || wrote_all(created.ax, pcbsys.pcbsys_ext, ext_len));
    const bool closed = !dos::close(created.ax).carry;
    if (written && closed && !dos::replace(temporary, final_name()).carry) return true;
    dos::remove(temporary);
    return false;
}

void remember_file(std::uint16_t len, std::uint16_t ext_len) {
    std::memcpy(disk.last_known, &pcbsys.pcbsys_rec, len);
    std::memcpy(disk.last_known + len, pcbsys.pcbsys_ext, ext_len);
    disk.last_known_len = len + ext_len;
}

// Whether a save would write what this run last found in the file or put
// there, which is the one case where the file may hold it already.
bool as_last_known(std::uint16_t len, std::uint16_t ext_len) {
    return disk.last_known_len == len + ext_len &&
           std::memcmp(disk.last_known, &pcbsys.pcbsys_rec, len) == 0 &&
           std::memcmp(disk.last_known + len, pcbsys.pcbsys_ext, ext_len) == 0;
}

// Whether the file holds exactly the bytes a save would write, length and
// all. It is opened as the create of the plain rewrite would open it, so a
// read-only file, or one another opener keeps from writers, is never taken
// for saved: those go the way of every other save, reports included.
bool holds_already(std::uint16_t len, std::uint16_t ext_len) {
    const dos::result opened = dos::open(door.pcboard_sys_path.view(),
                                         dos::open_mode(dos::access_read_write, dos::share_compat));
    if (opened.carry) return false;
    // One byte more than expected, so that a longer file shows.
    std::uint8_t on_disk[pcbsys_size + pcbsys_ext_size + 1];
    const int want = len + ext_len;
    const int got = read_whole_copy(opened.ax, on_disk, sizeof on_disk);
    dos::close(opened.ax);
    return got == want && std::memcmp(on_disk, &pcbsys.pcbsys_rec, len) == 0 &&
           std::memcmp(on_disk + len, pcbsys.pcbsys_ext, ext_len) == 0;
}

// PCBoard's own way: create the file over the old one and write it.
void rewrite_in_place(std::uint16_t len, std::uint16_t ext_len) {
    const std::int16_t handle = dos_create(door.pcboard_sys_path);
    if (handle == -1) cant_open(code_pcboard_sys_write);
    write_or_fail(handle, &pcbsys.pcbsys_rec, len);
    write_or_fail(handle, pcbsys.pcbsys_ext, ext_len);
    dos_close(handle);
}

}  // namespace

constinit pcboard_sys_state pcbsys;

void reset_pcboard_sys() {
    disk = {};
    pcbsys = {};
}

void read_pcboard_sys() {
    const std::int16_t handle = open_or_fail(door.pcboard_sys_path, 0, code_pcboard_sys_read);
    std::memset(&pcbsys.pcbsys_rec, 0, sizeof pcbsys.pcbsys_rec);
    pcbsys.pcbsys_len = bytes_read(dos_read(handle, &pcbsys.pcbsys_rec, pcbsys_size), pcbsys_size);
    pcbsys.pcbsys_ext_len =
        bytes_read(dos_read(handle, pcbsys.pcbsys_ext, pcbsys_ext_size), pcbsys_ext_size);
    dos_close(handle);
    remember_file(pcbsys.pcbsys_len, pcbsys.pcbsys_ext_len);
}

bool pcbsys_not_logged_in() {
    if (static_cast<std::uint8_t>(pcbsys.pcbsys_rec.ps_full_name[0]) <= 32) return true;
    const std::uint8_t* number = pcbsys.pcbsys_rec.ps_user_record.bytes;
    return (number[0] == ' ' && number[1] == ' ') || (number[0] == '-' && number[1] == '1');
}

void load_pcboard_sys() {
    read_pcboard_sys();
    if (pcbsys_not_logged_in()) {
        if (door.run_mode == '-' || door.run_mode == 'N' || door.run_mode == 'R')
            dos_delete(door.door_bat_path);
        door_error("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$",
                   {.param_6w = pcbsys.pcbsys_rec.ps_user_record.get()});
    }
    remove_leftover_copies();
    door.local_mode = pcbsys.pcbsys_rec.ps_connect_speed[0] == 'L';
    door.caller_speed = field_trimmed(pcbsys.pcbsys_rec.ps_connect_speed);
    output.ansi_mode = pcbsys.pcbsys_rec.ps_graphics == 'Y';
    door.caller_first_name = field_trimmed(pcbsys.pcbsys_rec.ps_first_name);
    door.caller_language = field_trimmed(pcbsys.pcbsys_rec.ps_language);
}

void save_pcboard_sys() {
    pcbsys.pcbsys_rec.ps_conference.set(user.user_rec.ur_last_conf);
    const std::uint16_t len = pcbsys.pcbsys_len < pcbsys_size ? pcbsys.pcbsys_len : pcbsys_size;
    const std::uint16_t ext_len =
        pcbsys.pcbsys_ext_len < pcbsys_ext_size ? pcbsys.pcbsys_ext_len : pcbsys_ext_size;
    // A save of what the file already holds (the door's last save, when the
    // record did not change since) would only put a new copy of the same
    // bytes in its place. Someone else may have changed the file since, so
    // it is looked at; a record that changed needs no look.
    if (as_last_known(len, ext_len) && holds_already(len, ext_len)) return;
    if (!replace_whole(len, ext_len)) {
        // Where the replacement cannot be made the plain rewrite still can
        // (it frees the old file's room first, and needs no new directory
        // entry), and where that fails too it fails as PCBoard's doors always
        // have: a read-only file is refused at the create.
        rewrite_in_place(len, ext_len);
    }
    remember_file(len, ext_len);
}

void blank_pcboard_sys() {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&pcbsys.pcbsys_rec);
    std::memset(bytes + pcbsys_blank_first, ' ', pcbsys_blank_last - pcbsys_blank_first + 1);
    save_pcboard_sys();
}
