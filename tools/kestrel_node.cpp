// kestrel-node: the sysop's look at a node's door files, built on the door
// kit's own records and DOS names.
//
//   kestrel-node show DIR          every field the door reads, and warnings
//   kestrel-node diff DIR1 DIR2    what differs between two nodes (or a node
//                                  before and after a run)
//   kestrel-node prepare DIR       writes PCBOARD.DAT and the USERS file for a
//                                  host that writes only PCBOARD.SYS and
//                                  USERS.SYS
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/pcbfiles/le_types.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/reals.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "tools/host_drop.h"
#include "tools/node_files.h"
#include "tools/node_run.h"

namespace {

using node_tool::file_view;
using node_tool::node_view;

// This is a printf format whose one %s takes node_run::run_usage, so whoever prints it must pass
// that argument, and a percent sign added to the text has to be written as two.
constexpr const char* usage_text =
    "Usage: kestrel-node show [--drive L] DIR\n"
    "       kestrel-node diff [--drive L] DIR1 DIR2\n"
    "       kestrel-node prepare [--force] [--com N] [--node N] DIR\n"
    "%s"
    "       kestrel-node --help\n"
    "\n"
    "show     lists every field of PCBOARD.SYS, USERS.SYS, the caller's record in\n"
    "         the USERS file and the PCBOARD.DAT lines the door reads, by name,\n"
    "         with a warning for each file that is not as PCBoard writes it.\n"
    "diff     lists the fields (and other bytes) that differ between two nodes,\n"
    "         or between a copy of a node and the node after a run.\n"
    "prepare  for a host that writes PCBOARD.SYS and USERS.SYS but no PCBOARD.DAT\n"
    "         or USERS file: writes a PCBOARD.DAT of version 14.5 with the node's\n"
    "         paths (COM port N, 1 unless --com says; 0 is none; node number N,\n"
    "         1 unless --node says) and a USERS file that holds the caller's\n"
    "         record, built from USERS.SYS, at the record number PCBOARD.SYS\n"
    "         gives. An existing file is never replaced without --force.\n"
    "run      the door line for a BBS host: reads the drop files HOST wrote in\n"
    "         DROP_DIR (HOST: pcboard, synchronet, wwiv, icyboard, door32 for\n"
    "         DOOR32.SYS, doorsys for DOOR.SYS), makes the door's files from them\n"
    "         in DROP_DIR/kestrel-run/nodeN (never changing the host's), and runs\n"
    "         the door in its place with CONFIG. --socket FD: the caller is on\n"
    "         inherited descriptor FD; --far-end: any KESTREL_COM setting; --utf8:\n"
    "         the caller's terminal speaks UTF-8; --node, --timeout (the keyboard\n"
    "         time-out in minutes), --outcome (a program given the run's outcome\n"
    "         as a JSON file), --default NAME=VALUE for what the host does not\n"
    "         say (level, minutes, calls, uploads, downloads, messages, bytes_up,\n"
    "         bytes_down, bytes_today, page_length, node, record), --work DIR for\n"
    "         the work directory. Prints nothing on standard output.\n"
    "\n"
    "DIR is a host directory. DOS names inside the files (N:\\MAIN\\USERS) are\n"
    "mapped as the door maps them: set the same KESTREL_DRIVE_<letter> as for\n"
    "the door. --drive L maps drive L: to each node's own directory while that\n"
    "node is read (a node whose files name their paths on a drive of their own,\n"
    "as the sample node's N:). Exit code 0; 1 when a file cannot be read or written; 2 for a\n"
    "wrong command line.\n";

// The reason and the usage text go to standard error, which keeps standard output empty. The 2 it
// returns becomes main's exit code.
int usage_error(const char* why) {
    std::fprintf(stderr, "kestrel-node: %s\n\n", why);
    std::fprintf(stderr, usage_text, node_run::run_usage);
    return 2;
}

void print_file(const file_view& f) {
    if (!f.present) return;
    std::printf("%s (%zu bytes)\n", f.title.c_str(), f.bytes.size());
    for (const auto& field : f.fields)
        std::printf("  %-40s %s\n", field.name.c_str(), field.value.c_str());
    std::printf("\n");
}

// Warnings go to standard output with the listing and leave the result at 0; errors go to standard
// error and make it 1. A short PCBOARD.SYS alone still exits 0, while a missing one exits 1.
int report_errors(const node_view& n) {
    for (const std::string& w : n.warnings) std::printf("warning: %s\n", w.c_str());
    for (const std::string& e : n.errors) std::fprintf(stderr, "kestrel-node: %s\n", e.c_str());
    return n.errors.empty() ? 0 : 1;
}

// The tool's state: what its command line set for the whole run.
struct node_tool_state {
    // With --drive L, L: is each node's own directory while it is read.
    char own_drive = 0;
};
constinit node_tool_state tool;

// The drive has to be mapped before the files are opened, because USERS is opened by the DOS name
// that PCBOARD.DAT gives. With --drive N, diff points N: first at DIR1 and then at DIR2; the first
// view holds its own copy of the bytes, so moving the drive does not disturb it. A record of 0
// means the one the node's PCBOARD.SYS gives.
node_view read_node(const std::string& dir, unsigned record = 0) {
    if (tool.own_drive != 0) dos::setenv(std::string("KESTREL_DRIVE_") + tool.own_drive, dir);
    return node_tool::read_node(dir, record);
}

int show(const std::string& dir) {
    const node_view n = read_node(dir);
    std::printf("Node %s\n\n", dir.c_str());
    print_file(n.pcboard_sys);
    print_file(n.users_sys);
    print_file(n.user_record);
    print_file(n.pcboard_dat);
    return report_errors(n);
}

// Offsets where a and b differ that no named field covers (the file's own
// bytes the door passes on), as ranges.
std::string other_bytes(const std::string& a, const std::string& b) {
    // Offsets count from 0 and take in all differing bytes, those inside named fields too.
    // "abcdef" against "aXcdYY" gives "1, 4-5".
    std::string out;
    const std::size_t n = std::max(a.size(), b.size());
    std::size_t i = 0;
    while (i < n) {
        // An offset past the end of the shorter string counts as differing, so a longer file's
        // tail shows up as a range: "abcd" against "abXYe" gives "2-4". The bounds are tested
        // before the characters are read.
        const bool differ = i >= a.size() || i >= b.size() || a[i] != b[i];
        if (!differ) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && (j >= a.size() || j >= b.size() || a[j] != b[j])) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(i) +
               (j - i > 1 ? "-" + std::to_string(j - 1) : std::string());
        i = j;
    }
    return out;
}

// Returns how many differences were printed; diff just tests the sum against 0. One changed field
// counts as 2, once as the field and once for the file's bytes. A file absent from both nodes is
// no difference, and one present in a single node is 1. The count also decides when the name is
// printed as a heading, before the first difference.
int diff_file(const file_view& a, const file_view& b, const char* name) {
    if (!a.present && !b.present) return 0;
    if (a.present != b.present) {
        std::printf("%s: only in %s\n", name, a.present ? "the first node" : "the second node");
        return 1;
    }
    int changes = 0;
    // Fields are matched by position, not by name, which works because node_files.cpp adds them in
    // one fixed order for each kind of file. A field left out there for some files would make this
    // loop pair the wrong ones.
    for (std::size_t i = 0; i < a.fields.size() && i < b.fields.size(); ++i) {
        if (a.fields[i].value == b.fields[i].value) continue;
        if (changes++ == 0) std::printf("%s\n", name);
        std::printf("  %-40s %s -> %s\n", a.fields[i].name.c_str(), a.fields[i].value.c_str(),
                    b.fields[i].value.c_str());
    }
    // This catches changes that no field shows: a password, listed as "(not shown)" in both nodes,
    // or bytes beyond the known record.
    if (a.bytes != b.bytes) {
        if (changes++ == 0) std::printf("%s\n", name);
        std::printf("  %-40s %zu -> %zu bytes; offsets %s differ\n", "(the file's bytes)",
                    a.bytes.size(), b.bytes.size(), other_bytes(a.bytes, b.bytes).c_str());
    }
    return changes;
}

// The records of two USERS files that differ, other than the one compared
// field by field, as ranges of record numbers.
std::string other_records(const std::string& a, const std::string& b, unsigned compared) {
    // Record numbers count from 1 and are listed singly: records 4 to 6 come out as "4, 5, 6".
    constexpr std::size_t size = sizeof(pcb::user_rec);
    std::string out;
    // Rounded up, so that a part record at the end of the longer file is compared too: two and a
    // half records make n 3.
    const std::size_t n = (std::max(a.size(), b.size()) + size - 1) / size;
    for (std::size_t r = 1; r <= n; ++r) {
        if (r == compared) continue;
        const std::size_t at = (r - 1) * size;
        // A record that starts past a file's end stands as an empty string and so differs from the
        // one the other file has; substr takes a cut record as far as it goes.
        const std::string ra = at < a.size() ? a.substr(at, size) : std::string();
        const std::string rb = at < b.size() ? b.substr(at, size) : std::string();
        if (ra != rb) out += (out.empty() ? "" : ", ") + std::to_string(r);
    }
    return out;
}

int diff(const std::string& dir1, const std::string& dir2) {
    const node_view a = read_node(dir1);
    // One caller's record in both nodes: the one the first node's
    // PCBOARD.SYS gives, whatever a run left in the second's (a LOCAL run
    // writes record 1 there, a lock-out blanks it).
    const unsigned record = a.user_record_number;
    const node_view b = read_node(dir2, record);
    if (record != 0 && b.record != a.record)
        std::printf(
            "PCBOARD.SYS gives USERS record %u in the first node and %u in the second; "
            "record %u is compared in both\n",
            a.record, b.record, record);
    int changes = diff_file(a.pcboard_sys, b.pcboard_sys, "PCBOARD.SYS");
    changes += diff_file(a.users_sys, b.users_sys, "USERS.SYS");
    changes += diff_file(a.user_record, b.user_record, "USERS record");
    if (!a.users_file.empty() && !b.users_file.empty()) {
        const std::string others = other_records(a.users_file, b.users_file, record);
        // The sizes can differ with no other record named, when the extra bytes belong to the
        // compared record itself: three records against two, with record 3 compared, print "none
        // else".
        if (!others.empty() || a.users_file.size() != b.users_file.size()) {
            ++changes;
            std::printf("USERS file\n  %-40s %zu -> %zu bytes; records %s differ\n",
                        "(the other records)", a.users_file.size(), b.users_file.size(),
                        others.empty() ? "none else" : others.c_str());
        }
    }
    changes += diff_file(a.pcboard_dat, b.pcboard_dat, "PCBOARD.DAT");
    if (changes == 0) std::printf("no differences\n");
    // Both calls are made before the test, because || on the calls themselves would skip the
    // second node's report once the first had errors. The exit code tells of read errors alone:
    // nodes that differ still give 0.
    const int e1 = report_errors(a), e2 = report_errors(b);
    return e1 || e2 ? 1 : 0;
}

// Makes a name that can be written into PCBOARD.DAT: dos_dir "N:/MAIN" and name "USERS" give
// "N:\MAIN\USERS". An empty dos_dir gives the bare name.
std::string dos_path(const std::string& dos_dir, const char* name) {
    std::string d = dos_dir;
    for (char& c : d)
        if (c == '/') c = '\\';
    if (!d.empty() && d.back() != '\\') d += '\\';
    return d + name;
}

int prepare(const std::string& given_dir, bool force, int com, int node) {
    // The names written into PCBOARD.DAT must work from wherever the door
    // runs: the directory is taken from the root.
    std::error_code ec;
    // lexically_normal keeps a trailing slash, which the loop below removes; its size test leaves
    // "/" itself whole. When no absolute path can be had, the directory is used as given.
    std::string dir = std::filesystem::absolute(given_dir, ec).lexically_normal().string();
    if (ec) dir = given_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const node_view n = node_tool::read_node(dir);
    // node_tool::read_node also reports a missing PCBOARD.DAT, which is the usual state before
    // prepare, so the errors are filtered to the two files that must already be there.
    if (!n.pcboard_sys.present || !n.users_sys.present) {
        for (const std::string& e : n.errors)
            if (e.find("PCBOARD.SYS") != std::string::npos ||
                e.find("USERS.SYS") != std::string::npos)
                std::fprintf(stderr, "kestrel-node: %s\n", e.c_str());
        return 1;
    }
    const std::size_t needed = sizeof(pcb::users_sys_header) + sizeof(pcb::users_sys_rec);
    // show just warns about a short USERS.SYS; here it is refused, since the caller's record is
    // built from these bytes. The least is 40 + 218 = 258.
    if (n.users_sys.bytes.size() < needed) {
        std::fprintf(stderr,
                     "kestrel-node: USERS.SYS in %s is %zu bytes, shorter than the %zu "
                     "of its header and record\n",
                     dir.c_str(), n.users_sys.bytes.size(), needed);
        return 1;
    }
    pcb::pcbsys_rec ps{};
    // ps starts as zeros and at most its own size is copied, so a PCBOARD.SYS cut before the
    // record number yields 0 and is refused below.
    std::memcpy(&ps, n.pcboard_sys.bytes.data(), std::min(n.pcboard_sys.bytes.size(), sizeof ps));
    const unsigned record = ps.ps_user_record.get();
    // The door finds the caller at this record; PCBoard's marks for "nobody
    // logged in" ("  ", "-1") and 0 are no record.
    const std::uint8_t* rb = ps.ps_user_record.bytes;
    // Read as little-endian numbers the marks look like real records: two spaces are 8224 and "-1"
    // is 12589. Without the test on the raw bytes, prepare would write thousands of zero records
    // ahead of a caller who is not there.
    if (record == 0 || (rb[0] == ' ' && rb[1] == ' ') || (rb[0] == '-' && rb[1] == '1')) {
        std::fprintf(stderr,
                     "kestrel-node: PCBOARD.SYS in %s gives no USERS record number "
                     "(bytes 23-24)\n",
                     dir.c_str());
        return 1;
    }

    const std::string dat_name = dos_path(n.dos_dir, "PCBOARD.DAT");
    const std::string users_name = dos_path(n.dos_dir, "USERS");
    for (const char* name : {"PCBOARD.DAT", "USERS"}) {
        // Both names are checked before anything is written, so a refusal over USERS does not
        // leave a new PCBOARD.DAT behind.
        if (!force && node_tool::dos_file_exists(dos_path(n.dos_dir, name))) {
            std::fprintf(stderr, "kestrel-node: %s/%s exists; --force replaces it\n", dir.c_str(),
                         name);
            return 1;
        }
    }
    // The door cuts a path at 50 characters.
    if (users_name.size() > 50)
        std::fprintf(stderr,
                     "kestrel-node: warning: %s is longer than the 50 characters the door "
                     "reads: map the directory to a drive letter (KESTREL_DRIVE_<letter>) "
                     "for the door and for prepare, or use kestrel-node run\n",
                     users_name.c_str());
    // The records before the caller's are never read: zero bytes.
    std::string users(std::size_t(record - 1) * sizeof(pcb::user_rec), '\0');
    // Record 5, for example, follows four zero records, which puts it where read_node looks: at
    // (record - 1) times the record size.
    users +=
        host_run::users_record_for(n.users_sys.bytes, n.pcboard_sys.bytes, host_run::door_clock());
    host_run::dat_settings dat;
    dat.users_name = users_name;
    dat.com = com;
    dat.node = node;

    // name is a reference, so dat_name and users_name have to outlive this array; bytes is a copy.
    const struct {
        const std::string& name;
        const char* host_name;
        std::string bytes;
    } files[] = {{dat_name, "PCBOARD.DAT", host_run::make_pcboard_dat(dat)},
                 {users_name, "USERS", users}};
    for (const auto& f : files) {
        // force is passed on, so without it a file that has appeared since the check above makes
        // the write fail instead of being replaced.
        const int error = node_tool::write_dos_file(f.name, f.bytes, force);
        if (error != 0) {
            std::fprintf(stderr, "kestrel-node: cannot write %s/%s (DOS error %d)\n", dir.c_str(),
                         f.host_name, error);
            return 1;
        }
        // Standard output may be the caller's line when a host runs this.
        std::fprintf(stderr, "wrote %s/%s (%zu bytes)\n", dir.c_str(), f.host_name, f.bytes.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    dos::set_arguments(argc, argv);
    if (argc > 0) {
        // A result of 0 or more means run_as_named handled the call and is the exit code; a
        // negative one goes on to the ordinary commands.
        const int named = node_run::run_as_named(argv[0], argc, argv);
        if (named >= 0) return named;
    }
    if (argc < 2) return usage_error("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf(usage_text, node_run::run_usage);
        return 0;
    }
    if (command == "show" || command == "diff") {
        std::vector<std::string> dirs;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            // A --drive with nothing after it fails this test and ends in the last branch as an
            // unexpected argument, so argv is not read past its end.
            if (a == "--drive" && i + 1 < argc) {
                const std::string l = argv[++i];
                if (l.size() != 1 || !std::isalpha(static_cast<unsigned char>(l[0])))
                    return usage_error("--drive takes a drive letter");
                // Upper case, so that "--drive n" sets KESTREL_DRIVE_N, the spelling
                // unmapped_drive looks up.
                tool.own_drive = char(std::toupper(static_cast<unsigned char>(l[0])));
            } else if (!a.empty() && a[0] != '-') {
                dirs.push_back(a);
            } else {
                return usage_error(("unexpected argument " + a).c_str());
            }
        }
        if (command == "show") {
            if (dirs.size() != 1) return usage_error("show takes one directory");
            return show(dirs[0]);
        }
        if (dirs.size() != 2) return usage_error("diff takes two directories");
        return diff(dirs[0], dirs[1]);
    }
    if (command == "prepare") {
        bool force = false;
        // These are long because number_arg stores a long; the ranges 0 to 8 and 1 to 65535 fit
        // the casts to int below.
        long com = 1, node = 1;
        std::string dir;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--force") {
                force = true;
            } else if (a == "--com" && i + 1 < argc) {
                if (!node_tool::number_arg(argv[++i], 0, 8, com))
                    return usage_error("--com takes 0 to 8");
            } else if (a == "--node" && i + 1 < argc) {
                if (!node_tool::number_arg(argv[++i], 1, 65535, node))
                    return usage_error("--node takes 1 to 65535");
            } else if (dir.empty() && !a.empty() && a[0] != '-') {
                // One directory is taken; a second finds dir filled and falls through to the
                // error.
                dir = a;
            } else {
                return usage_error(("unexpected argument " + a).c_str());
            }
        }
        if (dir.empty()) return usage_error("prepare takes a directory");
        return prepare(dir, force, int(com), int(node));
    }
    if (command == "run") return node_run::run_command(argc, argv, 2);
    return usage_error(("unknown command " + command).c_str());
}
