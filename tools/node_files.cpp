/*
 * Reads a node's door files through the DOS layer into one node_view, where a file's raw bytes
 * stand beside a list of named, printable fields, and gathers errors for what cannot be read and
 * warnings for what looks odd. read_node takes PCBOARD.SYS, USERS.SYS and PCBOARD.DAT first,
 * because the caller's record in the USERS file can be found only with the record number from
 * PCBOARD.SYS and the file name from PCBOARD.DAT. A file that fails does not stop the others. The
 * functions that read and write whole files, split text lines and check number arguments also
 * serve the command line tool.
 */
#include "tools/node_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kit/pcbfiles/le_types.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/dos_layer.h"
#include "kit/support/reals.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"

namespace node_tool {

namespace {

// PCBoard's name for a file in the node's directory.
std::string in_dir(const std::string& dos_dir, const char* name) {
    // No backslash is added after a colon: in DOS "N:USERS" lies in drive N's current directory,
    // while "N:\USERS" lies in its root. An empty directory gives the bare name.
    std::string d = dos_dir;
    if (!d.empty() && d.back() != '\\' && d.back() != '/' && d.back() != ':') d += '\\';
    return d + name;
}

// N comes from the array, so the field's whole width is shown, padding included, and no
// terminating zero is needed.
template <std::size_t N>
std::string text(const char (&field)[N]) {
    return shown_text(field, N);
}

template <typename T>
std::string number(const le_int<T>& f) {
    return std::to_string(f.get());
}

std::string byte_number(std::uint8_t b) {
    return std::to_string(unsigned(b));
}

std::string basic_number(const basic_double& d) {
    return std::to_string(double_to_long(d));
}

void add(file_view& v, const char* name, std::string value) {
    v.fields.push_back({name, std::move(value)});
}

void pcboard_sys_fields(file_view& v) {
    pcb::pcbsys_rec r{};
    // r starts as zeros and the copy stops at the shorter of file and record, so fields past the
    // end of a short file show as zero, the way the door reads them.
    std::memcpy(&r, v.bytes.data(), std::min(v.bytes.size(), sizeof r));
    add(v, "ps_display", text(r.ps_display));
    add(v, "ps_printer", text(r.ps_printer));
    add(v, "ps_page_bell", text(r.ps_page_bell));
    add(v, "ps_alarm", text(r.ps_alarm));
    // A single character is no array, so text() does not fit; its address with a length of 1 does
    // the same work.
    add(v, "ps_sysop_flag", shown_text(&r.ps_sysop_flag, 1));
    add(v, "ps_error_corrected", text(r.ps_error_corrected));
    add(v, "ps_graphics", shown_text(&r.ps_graphics, 1));
    add(v, "ps_port_speed", text(r.ps_port_speed));
    add(v, "ps_connect_speed", text(r.ps_connect_speed));
    add(v, "ps_user_record", number(r.ps_user_record));
    add(v, "ps_first_name", text(r.ps_first_name));
    add(v, "ps_logon_minute", number(r.ps_logon_minute));
    add(v, "ps_extra_minutes", number(r.ps_extra_minutes));
    add(v, "ps_logon_time", text(r.ps_logon_time));
    add(v, "ps_time_allowed", number(r.ps_time_allowed));
    add(v, "ps_daily_k", number(r.ps_daily_k));
    add(v, "ps_exit_conference", byte_number(r.ps_exit_conference));
    add(v, "ps_conf_minutes", number(r.ps_conf_minutes));
    add(v, "ps_credit_minutes", number(r.ps_credit_minutes));
    add(v, "ps_language", text(r.ps_language));
    add(v, "ps_full_name", text(r.ps_full_name));
    add(v, "ps_minutes_left", number(r.ps_minutes_left));
    add(v, "ps_conference", number(r.ps_conference));
}

void users_sys_fields(file_view& v) {
    pcb::users_sys_header h{};
    pcb::users_sys_rec r{};
    std::memcpy(&h, v.bytes.data(), std::min(v.bytes.size(), sizeof h));
    // The test keeps the unsigned subtraction from wrapping when the file ends inside the header.
    // A 100-byte file fills the 40-byte header and the first 60 bytes of r; the rest stays zero.
    if (v.bytes.size() > sizeof h)
        std::memcpy(&r, v.bytes.data() + sizeof h, std::min(v.bytes.size() - sizeof h, sizeof r));
    add(v, "us_version", number(h.us_version));
    add(v, "us_record_size", number(h.us_record_size));
    add(v, "us_updated", byte_number(h.us_updated));
    add(v, "us_security", number(r.us_security));
    add(v, "us_calls", number(r.us_calls));
    add(v, "us_uploads", number(r.us_uploads));
    add(v, "us_downloads", number(r.us_downloads));
    add(v, "us_bytes_today", number(r.us_bytes_today));
    add(v, "us_bytes_down", number(r.us_bytes_down));
    add(v, "us_bytes_up", number(r.us_bytes_up));
    add(v, "us_messages", number(r.us_messages));
}

void user_record_fields(file_view& v) {
    pcb::user_rec r{};
    std::memcpy(&r, v.bytes.data(), std::min(v.bytes.size(), sizeof r));
    add(v, "ur_name", text(r.ur_name));
    add(v, "ur_city", text(r.ur_city));
    // The password is the caller's: never shown.
    add(v, "ur_password", "(not shown)");
    add(v, "ur_data_phone", text(r.ur_data_phone));
    add(v, "ur_home_phone", text(r.ur_home_phone));
    add(v, "ur_last_date", text(r.ur_last_date));
    add(v, "ur_last_time", text(r.ur_last_time));
    add(v, "ur_expert", shown_text(&r.ur_expert, 1));
    add(v, "ur_scan_date", text(r.ur_scan_date));
    add(v, "ur_security", byte_number(r.ur_security));
    add(v, "ur_calls", number(r.ur_calls));
    add(v, "ur_page_length", byte_number(r.ur_page_length));
    add(v, "ur_uploads", number(r.ur_uploads));
    add(v, "ur_downloads", number(r.ur_downloads));
    // The byte counts of this record are stored as reals, unlike those of USERS.SYS, and go
    // through basic_number to be shown as whole numbers.
    add(v, "ur_bytes_today", basic_number(r.ur_bytes_today));
    add(v, "ur_comment", text(r.ur_comment));
    add(v, "ur_sysop_comment", text(r.ur_sysop_comment));
    add(v, "ur_minutes_today", number(r.ur_minutes_today));
    add(v, "ur_expire_date", text(r.ur_expire_date));
    add(v, "ur_expired_security", byte_number(r.ur_expired_security));
    add(v, "ur_last_conf", byte_number(r.ur_last_conf));
    add(v, "ur_bytes_down", basic_number(r.ur_bytes_down));
    add(v, "ur_bytes_up", basic_number(r.ur_bytes_up));
    add(v, "ur_conf_number", byte_number(r.ur_conf_number));
    add(v, "ur_file_number", byte_number(r.ur_file_number));
    add(v, "ur_extra_k", number(r.ur_extra_k));
    add(v, "ur_last_conf_word", number(r.ur_last_conf_word));
}

// A DOS name with a drive letter that no KESTREL_DRIVE_<letter> maps (C: is
// the host's root without one).
bool unmapped_drive(const std::string& name, char& letter) {
    // letter has a meaning for the caller when the result is true. "n:\MAIN" gives N and counts as
    // unmapped when KESTREL_DRIVE_N is empty. A name without a drive, an empty line included,
    // gives false.
    if (name.size() < 2 || name[1] != ':') return false;
    letter = char(std::toupper(static_cast<unsigned char>(name[0])));
    if (letter < 'A' || letter > 'Z' || letter == 'C') return false;
    return dos::getenv(std::string("KESTREL_DRIVE_") + letter).empty();
}

void warn(node_view& n, std::string text) {
    n.warnings.push_back(std::move(text));
}

}  // namespace

// PCBOARD.DAT's lines, as DOS text lines (CR LF or LF; a Ctrl-Z ends it).
std::vector<std::string> dat_lines(const std::string& bytes) {
    // Blank lines are kept as empty strings: PCBOARD.DAT is read by line number, and dropping one
    // would shift all that follow.
    std::vector<std::string> lines;
    std::string cur;
    for (char c : bytes) {
        if (c == 26) break;
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A last line without a line end still counts, also when a Ctrl-Z cut it off: "A\nB" and
    // "A\nB\n" both give two lines.
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

bool number_arg(const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would make
    // a good number fail.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // Refuses text without digits, anything after the number ("3x"), a value too large for a long
    // and one outside lo to hi. value is then left as it was.
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    value = v;
    return true;
}

// Bytes outside printable ASCII, and the quote itself, become \x and two hex digits: the bytes A,
// 0, B print as "A\x00B". The length comes from n, so a zero byte does not end the text.
std::string shown_text(const char* p, std::size_t n) {
    std::string s = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so that a byte such as E9 prints as two digits; a negative char would widen to
        // eight and be cut by esc.
        const auto b = static_cast<unsigned char>(p[i]);
        if (b >= 32 && b < 127 && b != '"') {
            s += char(b);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", unsigned(b));
            s += esc;
        }
    }
    return s + "\"";
}

// Returns false when the file cannot be opened, a read fails or the size passes the limit. bytes
// may then hold a part, so callers have to go by the result.
bool read_dos_file(const std::string& dos_name, std::string& bytes) {
    bytes.clear();
    const dos::result o =
        dos::open(dos_name, std::uint8_t(dos::access_read) | std::uint8_t(dos::share_deny_none));
    if (o.carry) return false;
    char buf[16384];
    bool ok = true;
    for (;;) {
        const dos::result r = dos::read(o.ax, buf, sizeof buf);
        if (r.carry) {
            ok = false;
            break;
        }
        // A read shorter than the buffer is not taken as the end; the loop goes on until one gives
        // 0 bytes.
        if (r.ax == 0) break;
        bytes.append(buf, r.ax);
        // The door files are small; anything past 64 M is not one of them.
        if (bytes.size() > (64u << 20)) {
            ok = false;
            break;
        }
    }
    dos::close(o.ax);
    return ok;
}

// Returns 0 or the DOS error. Without replace, create_new fails on a file that exists, and the
// early return comes before dos::remove, so that file stays as it was. With replace, the old
// contents are gone once create succeeds, even if a later write fails.
int write_dos_file(const std::string& dos_name, const std::string& bytes, bool replace) {
    const dos::result c = replace ? dos::create(dos_name, 0) : dos::create_new(dos_name, 0);
    if (c.carry) return c.ax;
    int error = 0;
    for (std::size_t at = 0; at < bytes.size() && error == 0;) {
        // The count given to dos::write has 16 bits, so the data goes in pieces of at most 32768:
        // 70000 bytes are written as 32768, 32768 and 4464.
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, 32768);
        // DOS reports a full disk as a successful write of fewer bytes than asked, so a short
        // count is turned into an error below.
        const dos::result w = dos::write(c.ax, bytes.data() + at, std::uint16_t(n));
        if (w.carry)
            error = w.ax;
        else if (w.ax != n)
            error = dos::err_write_fault;
        at += n;
    }
    const dos::result cl = dos::close(c.ax);
    // The first error is the one returned; a failed close counts when the writes went well.
    if (error == 0 && cl.carry) error = cl.ax;
    // Half a PCBOARD.DAT (a full disk) would be read as a whole one.
    if (error != 0) dos::remove(dos_name);
    return error;
}

bool dos_file_exists(const std::string& dos_name) {
    dos::find_data d;
    // The attribute mask takes in read-only, hidden, system and archive files, so that prepare
    // does not overlook one.
    return !dos::find_first(dos_name, 0x27, d).carry;
}

node_view read_node(const std::string& dir, unsigned record_wanted) {
    node_view n;
    n.dir = dir;
    // A path that starts with '/' is a host path and is turned into its DOS name; anything else is
    // used as it stands.
    n.dos_dir = dir.empty() || dir.front() != '/' ? dir : host_path_dos_name(dir);

    file_view& ps = n.pcboard_sys;
    ps.title = "PCBOARD.SYS";
    ps.present = read_dos_file(in_dir(n.dos_dir, "PCBOARD.SYS"), ps.bytes);
    if (!ps.present) {
        n.errors.push_back("cannot read PCBOARD.SYS in " + dir);
    } else {
        pcboard_sys_fields(ps);
        if (ps.bytes.size() < 128)
            warn(n, "PCBOARD.SYS is " + std::to_string(ps.bytes.size()) +
                        " bytes, shorter than the 128 PCBoard writes; the door reads the "
                        "missing bytes as zero");
        else if (ps.bytes.size() < pcbsys_size)
            warn(n, "PCBOARD.SYS is " + std::to_string(ps.bytes.size()) + " bytes, not " +
                        std::to_string(pcbsys_size) + "; the door reads the missing bytes as zero");
    }

    file_view& us = n.users_sys;
    us.title = "USERS.SYS";
    us.present = read_dos_file(in_dir(n.dos_dir, "USERS.SYS"), us.bytes);
    if (!us.present) {
        n.errors.push_back("cannot read USERS.SYS in " + dir);
    } else {
        users_sys_fields(us);
        const std::size_t whole = sizeof(pcb::users_sys_header) + sizeof(pcb::users_sys_rec);
        if (us.bytes.size() < whole)
            warn(n, "USERS.SYS is " + std::to_string(us.bytes.size()) + " bytes, shorter than " +
                        "its 40-byte header and 218-byte record");
        pcb::users_sys_header h{};
        std::memcpy(&h, us.bytes.data(), std::min(us.bytes.size(), sizeof h));
        // 0: a header that leaves the size out.
        if (h.us_record_size.get() != 0 && h.us_record_size.get() != sizeof(pcb::users_sys_rec))
            warn(n, "USERS.SYS's header gives a record of " +
                        std::to_string(h.us_record_size.get()) + " bytes, not 218: the door " +
                        "reads its fields where a 218-byte record has them");
    }

    file_view& dat = n.pcboard_dat;
    dat.title = "PCBOARD.DAT";
    dat.present = read_dos_file(in_dir(n.dos_dir, "PCBOARD.DAT"), dat.bytes);
    std::string users_name;
    if (!dat.present) {
        n.errors.push_back("cannot read PCBOARD.DAT in " + dir);
    } else {
        const std::vector<std::string> lines = dat_lines(dat.bytes);
        // Line numbers start at 1, and a line past the end reads as empty, so the uses below need
        // no check for a short file.
        const auto line = [&](int number) {
            return number <= int(lines.size()) ? lines[std::size_t(number - 1)] : std::string();
        };
        // The fields come from a fixed table, not from the lines present, so a short file still
        // lists them all and diff can pair them by position.
        for (const pcbdat_line_name& l : pcbdat_line_names) {
            const std::string t = line(l.line);
            dat.fields.push_back(
                {"line " + std::to_string(l.line) + " " + l.name, shown_text(t.data(), t.size())});
        }
        if (lines.empty() || !pcbdat_version_tested(line(1)))
            warn(n,
                 "PCBOARD.DAT has no version line (\"... version 14.x\" as line 1): the "
                 "door warns at every start");
        if (lines.size() < 180)
            warn(n, "PCBOARD.DAT has " + std::to_string(lines.size()) +
                        " lines, fewer than the 180 of version 14.5: the rest read as empty");
        // Trailing spaces and control characters are cut by the loop below, since the name is used
        // to open the file.
        users_name = line(29);
        while (!users_name.empty() && std::uint8_t(users_name.back()) <= 32) users_name.pop_back();
        for (const int l : {29, 30, 33, 41, 47}) {
            char letter = 0;
            if (unmapped_drive(line(l), letter))
                warn(n, "PCBOARD.DAT line " + std::to_string(l) + " names drive " + letter + ": (" +
                            line(l) + "), which no KESTREL_DRIVE_" + letter + " maps");
        }
    }

    file_view& ur = n.user_record;
    if (ps.present && dat.present) {
        pcb::pcbsys_rec r{};
        std::memcpy(&r, ps.bytes.data(), std::min(ps.bytes.size(), sizeof r));
        // n.record stays what this node's PCBOARD.SYS says even when record_wanted picks another,
        // which lets diff report that two nodes disagree.
        n.record = r.ps_user_record.get();
        const unsigned record = record_wanted != 0 ? record_wanted : n.record;
        ur.title = "USERS record " + std::to_string(record) + " (" + users_name + ")";
        std::string users;
        if (users_name.empty()) {
            n.errors.push_back("PCBOARD.DAT names no USERS file (line 29)");
        } else if (!read_dos_file(users_name, users)) {
            n.errors.push_back("cannot read the USERS file " + users_name);
        } else {
            // Kept even when the record lies beyond the end, so that diff can still compare the
            // other records.
            n.users_file = users;
            // Record r ends at r times the record size, so that product must fit in the file. 0
            // has to be caught here, because record - 1 would wrap round below.
            if (record == 0 || std::size_t(record) * user_rec_size > users.size()) {
                warn(n, "PCBOARD.SYS gives USERS record " + std::to_string(record) +
                            ", beyond the " + std::to_string(users.size() / user_rec_size) +
                            " records of " + users_name);
            } else {
                ur.present = true;
                // Set once the record is known to lie whole in the file; diff passes this number
                // on when it reads the second node.
                n.user_record_number = record;
                ur.bytes = users.substr(std::size_t(record - 1) * user_rec_size, user_rec_size);
                user_record_fields(ur);
            }
        }
    }
    return n;
}

}  // namespace node_tool
