// A PCBoard node for whole-program runs: a fresh directory under /tmp with
// the system directory NODE in it, the door's files written from explicit
// offsets and bytes (never from the door's own records), and the DOS names
// by which the door reaches them: through C:, which is the host's root, or
// through a D: drive mounted on the temporary directory or on NODE itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "program/run_door.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"

namespace program {

// Fixture bytes --------------------------------------------------------------
// Built with support/bytes.h and support/pcboard_fixtures.h; PCBOARD.SYS is
// test::pcboard_sys_bytes() as it stands.

// PCBOARD.DAT of version 14.0 by line number, 180 lines, CR LF after each,
// with the sysop THE SYSOP and the board KESTREL TEST BOARD: lines not given
// are empty (flags off, numbers 0); more goes on top of lines.
std::string pcboard_dat_text(const std::map<int, std::string>& lines,
                             const std::map<int, std::string>& more = {});
// A USERS record (400 bytes) of pattern with a plain name, security level
// 20 and last conference last_conf.
std::string user_record_bytes(std::size_t seed, std::uint8_t last_conf);
// USERS.SYS (258 bytes): 40 header bytes (updated flag 0) and the caller's
// 218-byte record, security 20, 12 calls, 4 uploads, 13 downloads.
std::string users_sys_bytes();

// The node ---------------------------------------------------------------

// How the door names the node's files.
enum class dos_view : std::uint8_t {
    c_host_path,  // C:\tmp\kp-...\NODE (C: is the host's root)
    d_root,       // D:\NODE, with KESTREL_DRIVE_D the temporary directory
    d_node,       // D:\ (three characters), with KESTREL_DRIVE_D on NODE
};

class temp_node {
  public:
    explicit temp_node(dos_view view = dos_view::c_host_path);
    ~temp_node();
    temp_node(const temp_node&) = delete;
    temp_node& operator=(const temp_node&) = delete;

    // The temporary directory: the door's current directory, where the
    // error log "$door.err", the debug log and the configuration file are.
    const std::string& root() const { return root_; }
    // Host paths of root()/rel and of NODE/name.
    std::string root_file(std::string_view rel) const;
    std::string node_file(std::string_view name) const;

    // SYSTEM_DIR as given on the command line.
    std::string system_dir() const;
    // The DOS name of NODE\name as PCBOARD.DAT gives it, in the case given.
    std::string dos_name(std::string_view name) const;
    // What the door's environment needs for this view (the D: mount).
    std::map<std::string, std::string> env() const;

    // A complete node, for remote and LOCAL runs: KESTREL.CFG in root()
    // (its level table has no row for the caller's level 20); PCBOARD.SYS,
    // USERS.SYS, PCBOARD.DAT (USERS file NODE\USERS, caller log NODE\CALLER,
    // no COM port, and the given lines on top) and a USERS file of three
    // records (the caller's, record 2, with last conference last_conf) in
    // NODE. Every file gets an old time stamp (see written()).
    void make_node(const std::map<int, std::string>& dat_lines = {},
                   std::uint8_t last_conf = 7) const;

    void write_node(std::string_view name, std::string_view bytes) const;
    std::string read_node(std::string_view name) const;
    bool node_exists(std::string_view name) const;
    void remove_node(std::string_view name) const;
    std::string read_root(std::string_view rel) const;
    bool root_exists(std::string_view rel) const;

    // The names in NODE, sorted.
    std::vector<std::string> node_listing() const;

    // Whether NODE/name was written (or replaced) since its fixture was
    // made: every fixture is stamped with a time long past.
    bool written(std::string_view name) const;

    // A run of the door in root() with this node's environment and the
    // given arguments (SYSTEM_DIR is not added).
    door_run run(std::vector<std::string> args) const;

  private:
    std::string root_;
    dos_view view_;
};

}  // namespace program
