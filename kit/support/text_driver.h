// The kit's text files: run-time text-file records whose file operations go
// through the DOS layer (deny-none sharing, retries, error reports), and the
// fast line reader that works straight on such a file's buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rt/pstring.h"
#include "platform/rt/textfile.h"

// Prepares f for name (cut to 64): handle -1, closed, its own 128-byte
// buffer, and this driver's open routine, so that rt::reset, rt::rewrite and
// rt::append open it through the DOS layer. The open's I/O error is 2 for a
// missing file and 65535 after a failure the DOS layer has reported.
void assign_dos_text(rt::text_file& f, std::string_view name);

// The driver's routines (installed by assign_dos_text and the open routine).
// Appending writes over the first Ctrl-Z of the file's last 128-byte block.
// The first append of a run to a network mount whose client caches what
// other machines append is told to the sysop (trace_line) once.
int dos_text_open(rt::text_file& f);
// Refills the buffer; a failed read counts as the end of the file.
int dos_text_read(rt::text_file& f);
// Writes the buffered text; a failure has been reported by the DOS layer.
int dos_text_write(rt::text_file& f);
int dos_text_flush(rt::text_file& f);
int dos_text_close(rt::text_file& f);

// The start values (for kit_init): no drive yet told as one that loses
// appended lines.
void reset_text_driver();

// How try_open opens a text file: rt::reset, rt::rewrite or rt::append.
enum class text_open : std::uint8_t { read, write, append };
// Opens f (assigned) with the run-time's I/O checks off, takes the result and
// puts the checks back as they were: whether it opened. No I/O error is left
// pending. An error still pending from before keeps the open from happening,
// as it would any run-time call, unless drop_pending discards it first.
bool try_open(rt::text_file& f, text_open how, bool drop_pending = false);

// Makes f the closed record it is at start (nothing is closed: the machine's
// own reset ends its open handles), for the modules' resets.
void reset_text_file(rt::text_file& f);

// Creates name (cut to 64) as an empty file, truncating one that exists.
// False when it could not be created.
bool create_empty_file(std::string_view name);

// The next line of f (open for reading), taken from its buffer without the
// run-time's line reading: CR is skipped anywhere, LF ends the line, Ctrl-Z
// ends the text and stays where it is. At most limit - 1 characters (limit
// 1..256) are kept; the character that meets the limit is dropped and the
// rest of the line is left for the next call. At the end of the text with
// nothing read the result is the one-character text Ctrl-Z.
void fast_read_line(rt::text_file& f, string255& text, int limit);
// The next byte of f from its buffer, taken; at the end of the text Ctrl-Z,
// not taken.
char fast_read_char(rt::text_file& f);
// Whether f is at a Ctrl-Z or the end of its data (or not open for reading).
bool fast_eof(rt::text_file& f);
