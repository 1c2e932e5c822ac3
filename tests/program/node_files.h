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

namespace program {

// Fixture bytes --------------------------------------------------------------

// n bytes, byte i = 0x80 + (seed + 7 i) mod 0x70: no byte is a blank or a
// control character and neighbours differ, so a lost or shifted byte shows.
std::string pattern(std::size_t n, int seed);
// Overwrites s at offset with what (s keeps its length; what must fit).
void put(std::string& s, std::size_t offset, std::string_view what);
void put16(std::string& s, std::size_t offset, std::uint16_t value);
void put32(std::string& s, std::size_t offset, std::uint32_t value);

// PCBOARD.SYS (144 bytes) of a logged-in remote caller: JOHN DOE at 2400 on
// a 19200 port, USERS record 2, graphics on, local display on; every byte
// the door does not interpret is pattern.
std::string pcboard_sys_bytes();
// PCBOARD.DAT of version 14.0 by line number, 180 lines, CR LF after each:
// lines not given are empty (flags off, numbers 0).
std::string pcboard_dat_text(const std::map<int, std::string>& lines);
// A USERS record (400 bytes) of pattern with a plain name, security level
// 20 and last conference last_conf.
std::string user_record_bytes(int seed, std::uint8_t last_conf);
// USERS.SYS (258 bytes): 40 header bytes (updated flag 0) and the caller's
// 218-byte record, security 20, 12 calls, 4 uploads, 13 downloads.
std::string users_sys_bytes();

// The offsets of PCBOARD.SYS and USERS that the tests look at.
inline constexpr std::size_t pcbsys_user_record = 23;
inline constexpr std::size_t pcbsys_first_name = 25;
inline constexpr std::size_t pcbsys_full_name = 84;
inline constexpr std::size_t pcbsys_conference = 142;
inline constexpr std::size_t user_last_conf = 192;
inline constexpr std::size_t user_last_conf_word = 398;
inline constexpr std::size_t user_record_size = 400;

// The byte offsets at which a and b differ, and every offset past the end
// of the shorter one.
std::vector<std::size_t> differing_offsets(const std::string& a, const std::string& b);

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
