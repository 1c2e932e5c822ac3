// Text files of the old run-time: a record with a buffer and four pluggable
// driver routines (open, in/out, flush, close), the standard procedures that
// read and write through it, and I/O result checking. A driver returns 0 or an
// I/O error code; the procedures keep the first error in in_out_res and, while
// io_checks is on, turn it into a run-time error at once. While in_out_res is
// set, further I/O procedures do nothing until io_result() is called.
//
// Reading: a Ctrl-Z (1Ah) in the input ends the text, as does the end of the
// data. Line ends are CR LF, a lone LF or a lone CR.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rt/io_result.h"
#include "platform/rt/pstring.h"
#include "platform/rt/real48.h"

namespace rt {

enum class text_mode : std::uint16_t {
    closed = 0xD7B0,
    input = 0xD7B1,
    output = 0xD7B2,
    inout = 0xD7B3,
};

struct text_file;
// A driver routine: 0 on success, else an I/O error code.
using text_driver = int (*)(text_file&);

struct text_file {
    std::uint16_t handle = 0xFFFF;
    text_mode mode = text_mode::closed;
    std::uint16_t buf_size = 128;
    std::uint16_t buf_pos = 0;  // next byte to take (input) or count held (output)
    std::uint16_t buf_end = 0;  // bytes held (input)
    std::uint8_t* buf_ptr = buffer;
    text_driver open_func = nullptr;
    text_driver in_out_func = nullptr;
    text_driver flush_func = nullptr;
    text_driver close_func = nullptr;
    std::uint8_t user_data[16] = {};
    void* user_ptr = nullptr;  // for drivers that need more than user_data
    char name[80] = {};        // zero-terminated
    std::uint8_t buffer[128] = {};

    text_file() = default;
    // An open record with its routines set (the run-time's standard input and
    // output are built this way).
    constexpr text_file(std::uint16_t h, text_mode m, text_driver open, text_driver in_out,
                        text_driver flush, text_driver close)
        : handle(h),
          mode(m),
          open_func(open),
          in_out_func(in_out),
          flush_func(flush),
          close_func(close) {}
    text_file(const text_file&) = delete;
    text_file& operator=(const text_file&) = delete;
};

// The run-time's own driver (text_dos_driver.h), which the standard files
// start with.
int dos_driver_open(text_file& f);
int dos_driver_read(text_file& f);
int dos_driver_write(text_file& f);
int dos_driver_close(text_file& f);

// The run-time's standard files, built as constants so that they work before
// main and while the exit chain runs.
struct std_files_state {
    // Standard input and output. Until something else assigns them, output
    // goes to DOS handle 1 (the local console) and input comes from DOS
    // handle 0.
    text_file std_input =
        text_file(0, text_mode::input, dos_driver_open, dos_driver_read, nullptr, dos_driver_close);
    text_file std_output = text_file(1, text_mode::output, dos_driver_open, dos_driver_write,
                                     dos_driver_write, dos_driver_close);
};
extern std_files_state std_files;

// Attaches a file name with the run-time's own driver, which calls the DOS
// services directly (no retries, no reports). An empty name is standard
// input or output.
void assign(text_file& f, std::string_view name);
// Sets the open routine and the name without touching anything else; a
// custom driver's open routine installs the other three.
void assign_driver(text_file& f, std::string_view name, text_driver open_func);

void reset(text_file& f);    // open for reading (mode input)
void rewrite(text_file& f);  // create for writing (mode output)
void append(text_file& f);   // open for writing at the end (mode output)
void close(text_file& f);    // writes what the buffer holds, then closes
void flush(text_file& f);    // writes what the buffer holds, then the flush routine
// Gives the file a larger buffer (before it is opened, or while reading).
void set_text_buf(text_file& f, std::uint8_t* buffer, std::uint16_t size);

bool eof(text_file& f);        // at Ctrl-Z or the end of the data
bool eoln(text_file& f);       // at a line end, or eof
bool seek_eof(text_file& f);   // eof after skipping blanks and line ends
bool seek_eoln(text_file& f);  // eoln after skipping blanks

// Reads up to the line end (not taken) or the maximum of the string.
template <std::size_t N>
void read(text_file& f, pstring<N>& s);
char read_char(text_file& f);  // a line end reads as CR; at eof Ctrl-Z
// Free-format numbers: blanks (space, tab, control characters) and line ends
// are skipped; then a token up to the next blank or line end is converted. At
// the end of the file the value is 0. Bad text: I/O error 106. Integers out
// of their range are 106 as well.
std::int32_t read_long(text_file& f);
std::int16_t read_int(text_file& f);
real48 read_real(text_file& f);
void readln(text_file& f);  // skips past the next line end

void write(text_file& f, std::string_view s, int width = 0);  // right-aligned in width
void write_char(text_file& f, char c, int width = 0);
void write_long(text_file& f, std::int32_t v, int width = 0);
void write_real(text_file& f, real48 v, int width, int decimals);
void writeln(text_file& f);  // CR LF

// The untemplated core of read().
std::size_t read_bytes(text_file& f, char* dest, std::size_t max);

template <std::size_t N>
void read(text_file& f, pstring<N>& s) {
    s.set_length(read_bytes(f, s.data(), N));
}

// For halt: hands what the standard output still holds to its driver,
// whatever the I/O state.
void flush_std_output();

// Power-on state: standard input and output as at the start (DOS handles 0
// and 1, the run-time's own driver, what standard output held dropped), no
// I/O error pending, I/O checks on.
void reset_text_files();

}  // namespace rt
