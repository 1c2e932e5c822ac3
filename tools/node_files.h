// A node's door files as kestrel-node sees them: PCBOARD.SYS, USERS.SYS,
// PCBOARD.DAT and the caller's record in the USERS file, read through the
// same DOS names, drive mappings and kit records as the door uses, turned
// into named fields, with a warning for every file a host got wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace node_tool {

struct named_field {
    std::string name;
    std::string value;
};

struct file_view {
    std::string title;     // "PCBOARD.SYS", "USERS record 2 (N:\MAIN\USERS)", ...
    bool present = false;  // the file was there and could be read
    std::string bytes;     // what was read
    std::vector<named_field> fields;
};

struct node_view {
    std::string dir;      // the directory as given
    std::string dos_dir;  // its DOS name
    file_view pcboard_sys, users_sys, pcboard_dat, user_record;
    unsigned record = 0;              // the USERS record number PCBOARD.SYS gives
    unsigned user_record_number = 0;  // the record shown in user_record (0: none)
    std::string users_file;           // the whole USERS file, when it was read
    std::vector<std::string> warnings;
    // What could not be read at all, as a message; empty when every file the
    // door needs was read.
    std::vector<std::string> errors;
};

// Reads the node in host directory dir. Never stops: what is missing or
// wrong is in warnings and errors.
// With record_wanted, that record of the USERS file is read in place of the
// one PCBOARD.SYS gives (to compare one caller's record in two nodes).
node_view read_node(const std::string& dir, unsigned record_wanted = 0);

// Reads the whole file at a DOS name; false when it cannot be opened or read.
bool read_dos_file(const std::string& dos_name, std::string& bytes);
// Writes bytes as a new file (create_new) or, with replace, over any old one.
// Returns the DOS error, 0 on success; a file that could not be written
// whole is removed.
int write_dos_file(const std::string& dos_name, const std::string& bytes, bool replace);
// Whether a file exists at a DOS name.
bool dos_file_exists(const std::string& dos_name);

// PCBOARD.DAT's lines, as DOS text lines (CR LF or LF; a Ctrl-Z ends it).
std::vector<std::string> dat_lines(const std::string& bytes);

// A command-line number: all of text in decimal, from lo to hi.
bool number_arg(const char* text, long lo, long hi, long& value);

// A text field as shown: quoted, what is not printable as \xNN.
std::string shown_text(const char* p, std::size_t n);

}  // namespace node_tool
