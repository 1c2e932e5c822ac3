// READBAS: the reader of PCBoard's line-numbered configuration files and of
// the comma-separated files a BASIC program writes (PCBOARD.DAT, the download
// security file). One file at a time. Reading past the end is never an error:
// lines and fields become the one-character text Ctrl-Z, numbers 0, flags off.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/support/heap_strings.h"
#include "platform/rt/pstring.h"
#include "platform/rt/textfile.h"

// The one file READBAS reads and where the reading stands. It holds the
// file's record, which points into itself: reset_readbas builds it anew
// (renew) rather than assigning it.
struct readbas_state {
    rt::text_file readbas_file;
    // 8704 bytes from dos_getmem while a file is open; nullptr otherwise.
    std::uint8_t* readbas_buffer = nullptr;
    pstring<50> readbas_name;
    // Lines read so far plus 1.
    std::uint16_t readbas_line_number = 0;
    // Whether the last openfile (or the door's configuration-file open) worked.
    bool last_open_ok = false;
    // '#' at start; the command translation tables make it ';' for the rest of
    // the run.
    char comment_char = '#';
    // The line readbas_skip read last (a reader that wants a skipped line's text
    // takes it from here).
    pstring<255> readbas_word;
};
extern readbas_state readbas;

// Where READBAS's one warning goes (a file opened while another is still
// open): kit_init has the door show and log it; nullptr, on trace_out.
using readbas_warning_fn = void (*)(std::string_view text);
void set_readbas_warning(readbas_warning_fn warn);

// The start values (for kit_init): no file, no buffer (the machine's reset
// takes back what an open file held), comment_char '#', no skipped line, the
// warning on trace_out.
void reset_readbas();

// Opens name (cut to 65) for reading; sets last_open_ok. Never an I/O error.
void openfile(std::string_view name);
bool readbas_eof();
// Closes the file and gives its buffer back.
void readbas_close();

// The next line, cut to n - 1 characters; Ctrl-Z at the end of the file.
void readbas_line(string255& text, int n);
// Drops leading characters of code 32 or less; when comment_char occurs, cuts
// the text before it and drops trailing ones too.
void strip_comment(string255& text);
// readbas_line, then strip_comment unless the line is the Ctrl-Z text.
void readbas_line_nc(string255& text, int n);
// The next field: up to a comma or the line end, leading spaces skipped,
// lines that start with comment_char skipped. Past n characters each further
// character replaces the last one kept.
void readbas_field(string255& text, int n);
// A field of at most 65 characters, upper-cased, without a final backslash.
void readbas_path(string255& text);
// A field of at most 10 characters, the value of its digits.
void readbas_field_number(std::int32_t& value);
// A line of at most 9 characters as a decimal number: leading spaces and a
// sign allowed; anything else (a trailing space too) gives 0.
void readbas_number(std::int32_t& value);
// On when the line starts with '-' or 'Y'.
void readbas_flag(bool& value);
// A line of at most 254 characters kept on the heap.
void readbas_text(heap_str& text);
// A line read as readbas_line_nc and left in readbas_word.
void readbas_skip();
void readbas_skip_lines(int count);

// The same for strings of other sizes (cut to their size).
template <std::size_t N>
void readbas_line(pstring<N>& text, int n) {
    string255 t;
    readbas_line(t, n);
    text = t;
}
template <std::size_t N>
void readbas_line_nc(pstring<N>& text, int n) {
    string255 t;
    readbas_line_nc(t, n);
    text = t;
}
template <std::size_t N>
void readbas_field(pstring<N>& text, int n) {
    string255 t;
    readbas_field(t, n);
    text = t;
}
template <std::size_t N>
void readbas_path(pstring<N>& text) {
    string255 t;
    readbas_path(t);
    text = t;
}
