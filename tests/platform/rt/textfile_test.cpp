/*
 * Drives the text file routines against a device in memory, then against real files and the
 * console of the DOS layer. A test attaches a mem_device to a text_file; reset or rewrite calls
 * mem_open, which sets the routines for the mode, and from then on input comes in through mem_read
 * and output leaves through mem_write. The fixtures turn io_checks off, so a failure waits in
 * rt::io.in_out_res until io_result fetches and clears it. Until then the file procedures do
 * nothing, which is why the tests fetch an expected error before they go on.
 */
#include "platform/rt/textfile.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "support/temp_dir.h"
#include "tests/platform/clean_machine.h"

namespace {

// A text device in memory: input comes from a string, at most `chunk` bytes
// per refill; output collects in a string. Failures can be switched on.
struct mem_device {
    std::string input;
    // Bytes of input handed out so far. It stays at or below input.size(), so the subtraction in
    // mem_read cannot wrap.
    std::size_t pos = 0;
    std::size_t chunk = 1000;
    std::string output;
    int writes = 0;             // calls of the write routine that carried bytes
    int open_error = 0;         // returned by the open routine
    bool open_reports = false;  // open reports 65535 itself and returns 0
    int read_error = 0;         // returned by every refill after the first `good_reads`
    // Counted down at each refill, but without effect while read_error is 0. With 1, the first
    // refill succeeds and the second fails.
    int good_reads = 1000;
    // Returned by mem_write after it has taken the bytes, so the output shows them even when the
    // write fails.
    int write_error = 0;
    int close_error = 0;
    // Set by mem_close and not cleared by mem_open, so it still shows an earlier close after the
    // file is opened again.
    bool closed = false;
    // Selects the flush_func that mem_open stores for output: null, a routine that leaves the text
    // in the buffer, or mem_write itself.
    enum { flush_none, flush_nothing, flush_writes } flush_kind = flush_nothing;
};

// The cast is unchecked: user_ptr must point to a mem_device that still exists, as attach
// arranges.
mem_device& device(rt::text_file& f) {
    return *static_cast<mem_device*>(f.user_ptr);
}

// Both indexes are cleared before the error check, so a failed refill leaves an empty buffer. An
// empty buffer with result 0 means the end of the input.
int mem_read(rt::text_file& f) {
    mem_device& d = device(f);
    f.buf_pos = 0;
    f.buf_end = 0;
    if (d.good_reads-- <= 0 && d.read_error != 0) return d.read_error;
    // The smallest of chunk, buffer and remaining input decides. Eight bytes with a chunk of 3
    // arrive as 3, 3, 2 and then 0.
    std::size_t n = std::min({d.chunk, std::size_t(f.buf_size), d.input.size() - d.pos});
    d.input.copy(reinterpret_cast<char*>(f.buf_ptr), n, d.pos);
    d.pos += n;
    f.buf_end = static_cast<std::uint16_t>(n);
    return 0;
}

// For output, buf_pos is the number of bytes waiting in the buffer. An empty buffer is not counted
// in writes, so a call at close with nothing left does not disturb the count.
int mem_write(rt::text_file& f) {
    mem_device& d = device(f);
    if (f.buf_pos > 0) {
        d.output.append(reinterpret_cast<const char*>(f.buf_ptr), f.buf_pos);
        ++d.writes;
    }
    // Cleared even when an error is returned, or the next call would append the same bytes again.
    f.buf_pos = 0;
    return d.write_error;
}

int mem_flush_nothing(rt::text_file&) {
    return 0;
}

int mem_close(rt::text_file& f) {
    device(f).closed = true;
    return device(f).close_error;
}

// Runs inside reset, rewrite or append with f.mode already set by the caller. On both failing
// paths it returns before it has set the other routines.
int mem_open(rt::text_file& f) {
    mem_device& d = device(f);
    if (d.open_error != 0) return d.open_error;
    if (d.open_reports) {
        rt::set_io_error(65535);
        return 0;
    }
    if (f.mode == rt::text_mode::input) {
        f.in_out_func = mem_read;
        f.flush_func = nullptr;
    } else {
        f.mode = rt::text_mode::output;
        f.in_out_func = mem_write;
        f.flush_func = d.flush_kind == mem_device::flush_writes    ? mem_write
                       : d.flush_kind == mem_device::flush_nothing ? mem_flush_nothing
                                                                   : nullptr;
    }
    f.close_func = mem_close;
    return 0;
}

// Failures come back through io_result instead of stopping the test.
class io_checks_off : public platformtest::clean_machine {
  protected:
    // These two values are set after the base class has done its setup, so they hold when the test
    // starts. A code left in in_out_res would make the first calls do nothing.
    void SetUp() override {
        clean_machine::SetUp();
        rt::io.io_checks = false;
        rt::io.in_out_res = 0;
    }
    // Checks go back on so that a later test in this process does not inherit the silent mode.
    void TearDown() override {
        rt::io.io_checks = true;
        rt::io.in_out_res = 0;
    }
};

class TextFile : public io_checks_off {
  protected:
    // user_ptr is set after assign_driver, so nothing that call writes to the record can undo it.
    // The record keeps a bare pointer, so d must outlive its use.
    void attach(rt::text_file& f, mem_device& d) {
        rt::assign_driver(f, "MEM", mem_open);
        f.user_ptr = &d;
    }
    // A failed ASSERT here leaves this helper but not the test that called it. The io_result call
    // also clears the code.
    void open_input(std::string text, std::size_t chunk = 1000) {
        in.input = std::move(text);
        in.chunk = chunk;
        attach(file, in);
        rt::reset(file);
        ASSERT_EQ(rt::io_result(), 0);
    }
    void open_output() {
        attach(file, out);
        rt::rewrite(file);
        ASSERT_EQ(rt::io_result(), 0);
    }

    // Reading a string stops before the line end, or at five characters; readln then drops the
    // rest of the line together with its end. The guard stops a reader that makes no progress
    // after 100 lines.
    std::vector<std::string> read_all_lines() {
        std::vector<std::string> lines;
        pstring<5> s;
        for (int guard = 0; !rt::eof(file) && guard < 100; ++guard) {
            rt::read(file, s);
            lines.push_back(s.str());
            rt::readln(file);
        }
        return lines;
    }

    // Declared before file, and so destroyed after it, because file points to one of them.
    // Assigning a new mem_device resets the state but keeps the address.
    mem_device in, out;
    rt::text_file file;
};

TEST_F(TextFile, LinesAreCutAtTheMaximumAndReadlnSkipsTheRest) {
    struct line_case {
        const char* text;
        std::size_t size;
        std::vector<std::string> lines;
    };
    // CR LF counts as one line end, a lone CR or LF as one each. So LF CR in "ab\n\rcd" gives an
    // empty line in between, and a line end at the very end adds no further line.
    const line_case cases[] = {
        {"abc\r\ndefghijkl\r\nmn", 0, {"abc", "defgh", "mn"}},
        {"ab\ncd\n", 0, {"ab", "cd"}},
        {"ab\rcd\r", 0, {"ab", "cd"}},
        {"ab\n\rcd", 0, {"ab", "", "cd"}},
        {"\r\n\r\nx", 0, {"", "", "x"}},
        {"ab\x1A"
         "cd\r\nef",
         0,
         {"ab"}},
        {"\x1A"
         "ab\r\n",
         0,
         {}},
        {"", 0, {}},
        {"a\tb\x01z\r\n", 0, {"a\tb\x01z"}},
    };
    for (const line_case& c : cases) {
        std::string text(c.text);
        // Chunk 1 brings CR and LF in separate refills, 3 cuts the text at shifting places, and
        // 128 delivers each of these texts whole.
        for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(128)}) {
            SCOPED_TRACE(testing::PrintToString(text) + " chunk " + std::to_string(chunk));
            in = mem_device();
            open_input(text, chunk);
            EXPECT_EQ(read_all_lines(), c.lines);
            EXPECT_EQ(rt::io_result(), 0);
            rt::close(file);
        }
    }
}

// Chunk 2 splits the first CR LF between two refills. The second Ctrl-Z read shows that the mark
// is not consumed, and the q behind it does not appear.
TEST_F(TextFile, ReadCharGivesCrForEachLineEndAndCtrlZAtTheEnd) {
    open_input("a\r\nb\nc\rd\x1Aq", 2);
    std::string got;
    for (int i = 0; i < 9; ++i) got.push_back(rt::read_char(file));
    EXPECT_EQ(got, "a\rb\rc\rd\x1A\x1A");
    EXPECT_TRUE(rt::eof(file));
    EXPECT_TRUE(rt::eoln(file));
    EXPECT_EQ(rt::io_result(), 0);
}

// The 12 and the second line lie behind the mark, so the number comes back as 0 without an error,
// just as at the real end of a file.
TEST_F(TextFile, NothingAfterACtrlZIsRead) {
    open_input("ab\x1A 12\r\ncd\r\n");
    pstring<10> s;
    rt::read(file, s);
    EXPECT_EQ(s, "ab");
    EXPECT_TRUE(rt::eof(file));
    rt::readln(file);
    EXPECT_TRUE(rt::seek_eof(file));
    EXPECT_EQ(rt::read_long(file), 0);
    rt::read(file, s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(rt::read_char(file), '\x1A');
    EXPECT_EQ(rt::io_result(), 0);
}

TEST_F(TextFile, FreeFormatIntegersSkipBlanksAndLineEnds) {
    // The \x01 separates two numbers just as a blank does, and 0042 is read as decimal 42. Chunk 3
    // splits numbers across refills.
    open_input(" 12\t-7\r\n\r\n +30000\x01-32768 0042\n2147483647 -2147483648\n  \n", 3);
    EXPECT_EQ(rt::read_long(file), 12);
    EXPECT_EQ(rt::read_long(file), -7);
    EXPECT_EQ(rt::read_int(file), 30000);
    EXPECT_EQ(rt::read_int(file), -32768);
    EXPECT_EQ(rt::read_int(file), 42);
    EXPECT_EQ(rt::read_long(file), INT32_MAX);
    EXPECT_EQ(rt::read_long(file), INT32_MIN);
    // Missing at the end of the file: 0, and no error.
    EXPECT_EQ(rt::read_long(file), 0);
    EXPECT_EQ(rt::read_int(file), 0);
    EXPECT_TRUE(rt::read_real(file).is_zero());
    EXPECT_EQ(rt::io_result(), 0);
}

// Without the readln, read_char would return the CR of the line end instead of the x.
TEST_F(TextFile, ANumberLeavesTheLineEndInPlace) {
    open_input("5\r\nx");
    EXPECT_EQ(rt::read_long(file), 5);
    EXPECT_TRUE(rt::eoln(file));
    rt::readln(file);
    EXPECT_EQ(rt::read_char(file), 'x');
}

TEST_F(TextFile, ARowSplitOverTwoLinesReadsAsOneRow) {
    open_input("10\r\n1.5 2 3E2 -4 rest of line\r\nnext\r\n");
    EXPECT_EQ(rt::read_int(file), 10);
    EXPECT_EQ(rt::read_real(file).to_double(), 1.5);
    EXPECT_EQ(rt::read_real(file).to_double(), 2.0);
    EXPECT_EQ(rt::read_real(file).to_double(), 300.0);
    EXPECT_EQ(rt::read_real(file).to_double(), -4.0);
    // Drops " rest of line", which the last number left unread behind its blank.
    rt::readln(file);
    pstring<10> s;
    rt::read(file, s);
    EXPECT_EQ(s, "next");
    EXPECT_EQ(rt::io_result(), 0);
}

TEST_F(TextFile, BadNumbersAreError106AndTheTokenIsTaken) {
    enum kind { int16, int32, real };
    struct bad_case {
        std::string text;
        kind k;
    };
    // The range cases lie one step outside: 32768 and -32769 for 16 bits, 2147483648 and
    // -2147483649 for 32. The 300 digits are longer than the default buffer of 128 bytes, so that
    // token spans several refills.
    const bad_case cases[] = {
        {"12a", int32},         {"+", int32},
        {"-", int16},           {"1.5", int32},
        {"$10", int32},         {"1e3", int16},
        {"--1", real},          {"2147483648", int32},
        {"-2147483649", int32}, {"32768", int16},
        {"-32769", int16},      {"1.2.3", real},
        {"abc", real},          {std::string(300, '1'), int32},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text);
        in = mem_device();
        open_input(c.text + " 9\r\n");
        switch (c.k) {
            case int16:
                EXPECT_EQ(rt::read_int(file), 0);
                break;
            case int32:
                EXPECT_EQ(rt::read_long(file), 0);
                break;
            case real:
                EXPECT_TRUE(rt::read_real(file).is_zero());
                break;
        }
        // Must come before the next read, which would otherwise return 0 and leave the 9 in place.
        // That 9 then proves the whole bad token was taken, as with "1.5", where a stop at the
        // point would leave ".5".
        EXPECT_EQ(rt::io_result(), 106);
        EXPECT_EQ(rt::read_long(file), 9);
        rt::close(file);
    }
}

TEST_F(TextFile, APendingErrorMakesEveryProcedureDoNothingUntilIoResult) {
    open_input("x 5\r\n");
    rt::text_file output;
    attach(output, out);
    rt::rewrite(output);
    EXPECT_EQ(rt::read_long(file), 0);
    // Looks at the variable directly, since io_result would clear the error that the following
    // calls have to meet.
    EXPECT_EQ(rt::io.in_out_res, 106);

    EXPECT_EQ(rt::read_long(file), 0);  // does not take the 5
    rt::write(output, "lost");
    rt::writeln(output);
    rt::close(output);  // skipped as well: the file stays open
    EXPECT_EQ(out.output, "");
    EXPECT_FALSE(out.closed);
    EXPECT_EQ(output.mode, rt::text_mode::output);

    EXPECT_EQ(rt::io_result(), 106);
    EXPECT_EQ(rt::io_result(), 0);
    // The 5 is still there, so the skipped read took nothing from the buffer.
    EXPECT_EQ(rt::read_long(file), 5);
    rt::close(output);
    EXPECT_TRUE(out.closed);
}

TEST_F(TextFile, ABadNumberWithChecksOnIsRunTimeError106) {
    open_input("abc\r\n");
    rt::io.io_checks = true;
    // The read that ends the process happens in the child; the file in the test itself stays where
    // it was.
    EXPECT_EXIT(rt::read_long(file), testing::ExitedWithCode(106),
                "Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
}

TEST_F(TextFile, OutputReachesTheDriverOnlyWhenTheBufferIsFullOrAtClose) {
    // A disk file has no flush routine; the kit's DOS driver has one that
    // does nothing. Both keep their text until the buffer is full.
    for (auto kind : {mem_device::flush_none, mem_device::flush_nothing}) {
        SCOPED_TRACE(kind);
        out = mem_device();
        out.flush_kind = kind;
        open_output();
        rt::write(file, std::string(100, 'a'));
        rt::writeln(file);
        // 100 letters, CR LF and 25 more make 127 bytes, one short of the buffer. The next byte
        // triggers the write at once, without waiting for a byte that no longer fits.
        rt::write(file, std::string(25, 'b'));
        EXPECT_EQ(out.output, "");
        rt::write_char(file, 'c');  // the 128th byte
        EXPECT_EQ(out.output.size(), 128u);
        EXPECT_EQ(out.writes, 1);
        rt::write(file, "de");
        rt::writeln(file);
        // The four bytes "de" and CR LF stay in the buffer until close, which brings the total to
        // 132.
        EXPECT_EQ(out.output.size(), 128u);
        EXPECT_FALSE(out.closed);
        rt::close(file);
        EXPECT_EQ(out.output, std::string(100, 'a') + "\r\n" + std::string(25, 'b') + "cde\r\n");
        EXPECT_TRUE(out.closed);
        EXPECT_EQ(file.mode, rt::text_mode::closed);
        EXPECT_EQ(rt::io_result(), 0);
    }
}

// The default flush_kind stores a routine that does nothing, so "abc" can arrive only if rt::flush
// calls the write routine itself.
TEST_F(TextFile, FlushWritesWhatTheBufferHolds) {
    open_output();
    rt::write(file, "abc");
    rt::flush(file);
    EXPECT_EQ(out.output, "abc");
}

// Here flush_func is mem_write, and the text arrives with no call of rt::flush: write and writeln
// call that routine themselves.
TEST_F(TextFile, ADeviceFlushRoutineHandsOnEachWrite) {
    out.flush_kind = mem_device::flush_writes;
    open_output();
    rt::write(file, "ab");
    EXPECT_EQ(out.output, "ab");
    rt::writeln(file);
    EXPECT_EQ(out.output, "ab\r\n");
}

TEST_F(TextFile, ALargerBufferFromSetTextBuf) {
    std::uint8_t big[300];
    attach(file, out);
    // Given between the assignment and the opening, so 299 bytes fit without a write and the 300th
    // sends them all in one.
    rt::set_text_buf(file, big, sizeof big);
    rt::rewrite(file);
    rt::write(file, std::string(299, 'x'));
    EXPECT_EQ(out.output, "");
    rt::write_char(file, 'y');
    EXPECT_EQ(out.output, std::string(299, 'x') + "y");
    EXPECT_EQ(out.writes, 1);

    // The array is local while file belongs to the fixture, so the file is closed before its
    // buffer goes away.
    rt::close(file);
}

// The first refill brings "abc", CR LF and five z. After the a is taken, nine bytes wait in the
// old buffer and must move to the new one. The long line then takes those five z and 250 from the
// next refill, which is limited to 512 bytes by the buffer although the chunk allows 1000.
TEST_F(TextFile, SetTextBufWhileReadingKeepsWhatIsNotTakenYet) {
    open_input("abc\r\n" + std::string(600, 'z') + "\r\n", 10);
    EXPECT_EQ(rt::read_char(file), 'a');
    std::uint8_t big[512];
    rt::set_text_buf(file, big, sizeof big);
    in.chunk = 1000;
    pstring<255> line;
    rt::read(file, line);
    EXPECT_EQ(line, "bc");
    rt::readln(file);
    rt::read(file, line);
    EXPECT_EQ(line.view(), std::string(255, 'z'));
    EXPECT_EQ(in.pos, 10u + 512u);  // one refill of the new buffer's size
    rt::close(file);
}

TEST_F(TextFile, WidthAlignsToTheRight) {
    struct width_case {
        std::function<void(rt::text_file&)> write;
        std::string expected;
    };
    // Width is a minimum: a smaller or negative one neither pads nor cuts. The width of 300 gives
    // 100 blanks before 200 letters, more than the buffer of 128 bytes holds.
    const width_case cases[] = {
        {[](rt::text_file& f) { rt::write(f, "ab", 5); }, "   ab"},
        {[](rt::text_file& f) { rt::write(f, "abcdef", 3); }, "abcdef"},
        {[](rt::text_file& f) { rt::write(f, "ab", -4); }, "ab"},
        {[](rt::text_file& f) { rt::write_char(f, 'x', 3); }, "  x"},
        {[](rt::text_file& f) { rt::write_long(f, -42, 6); }, "   -42"},
        {[](rt::text_file& f) { rt::write_long(f, INT32_MIN); }, "-2147483648"},
        {[](rt::text_file& f) { rt::write(f, std::string(200, 'q'), 300); },
         std::string(100, ' ') + std::string(200, 'q')},
        {[](rt::text_file& f) { rt::write_real(f, real48::from_double(1.5), 8, 2); }, "    1.50"},
    };
    for (const width_case& c : cases) {
        SCOPED_TRACE(c.expected);
        out = mem_device();
        open_output();
        c.write(file);
        // The text is compared after the close because the default device keeps short output in
        // its buffer until then.
        rt::close(file);
        EXPECT_EQ(out.output, c.expected);
    }
}

TEST_F(TextFile, DriverFailuresAreKeptInInOutRes) {
    // The open fails: the file stays closed.
    in.open_error = 2;
    attach(file, in);
    rt::reset(file);
    EXPECT_EQ(rt::io_result(), 2);
    EXPECT_EQ(file.mode, rt::text_mode::closed);
    // The file is assigned but not open, so the read itself fails with 103.
    rt::read_char(file);
    EXPECT_EQ(rt::io_result(), 103);

    // The open reports the failure itself (as the kit's DOS layer does).
    in = mem_device();
    in.open_reports = true;
    attach(file, in);
    rt::reset(file);
    EXPECT_EQ(rt::io_result(), 65535);
    EXPECT_EQ(file.mode, rt::text_mode::closed);

    // A refill fails: what was read stays, nothing beyond it.
    in = mem_device();
    // The first refill gives "abc" and the second fails with 100 while the string still has room,
    // so the read ends with the three characters it has.
    in.good_reads = 1;
    in.read_error = 100;
    open_input("abcdefgh", 3);
    pstring<10> s;
    rt::read(file, s);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(rt::io_result(), 100);

    // The last write fails at close: the file is closed all the same.
    out.write_error = 101;
    open_output();
    rt::write(file, "abc");
    // The text is still in the buffer, so the write error first appears here. The device's close
    // routine must run even so, or its handle would stay open.
    rt::close(file);
    EXPECT_EQ(rt::io_result(), 101);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(file.mode, rt::text_mode::closed);

    // The close routine fails.
    out = mem_device();
    out.close_error = 6;
    open_output();
    rt::close(file);
    EXPECT_EQ(rt::io_result(), 6);
}

TEST_F(TextFile, AFailingDriverWithChecksOnIsARunTimeError) {
    out.write_error = 101;
    open_output();
    rt::write(file, "abc");
    // Turned on after the write, whose text is only buffered; the failure then comes up inside
    // close, in the child.
    rt::io.io_checks = true;
    EXPECT_EXIT(rt::close(file), testing::ExitedWithCode(101), "Runtime error 101 at");
}

TEST_F(TextFile, ProceduresCheckTheMode) {
    struct mode_case {
        const char* what;
        rt::text_mode mode;
        std::function<void(rt::text_file&)> op;
        int code;
    };
    const mode_case cases[] = {
        {"read_char on output", rt::text_mode::output, [](auto& f) { rt::read_char(f); }, 104},
        {"eof on output", rt::text_mode::output, [](auto& f) { rt::eof(f); }, 104},
        {"read_long on output", rt::text_mode::output, [](auto& f) { rt::read_long(f); }, 104},
        {"write on input", rt::text_mode::input, [](auto& f) { rt::write(f, "x"); }, 105},
        {"flush on input", rt::text_mode::input, [](auto& f) { rt::flush(f); }, 105},
        {"writeln on closed", rt::text_mode::closed, [](auto& f) { rt::writeln(f); }, 103},
        {"readln on closed", rt::text_mode::closed, [](auto& f) { rt::readln(f); }, 103},
        {"close on closed", rt::text_mode::closed, [](auto& f) { rt::close(f); }, 103},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.what);
        in = mem_device();
        out = mem_device();
        if (c.mode == rt::text_mode::input) {
            open_input("abc");
        } else if (c.mode == rt::text_mode::output) {
            open_output();
        } else {
            // Assigned but not opened, which gives 103; the record that was never assigned gives
            // 102 below.
            attach(file, in);
        }
        c.op(file);
        EXPECT_EQ(rt::io_result(), c.code);
        // An open file is closed and any code it leaves is dropped, so the next case starts from a
        // closed file with no error pending.
        if (file.mode != rt::text_mode::closed) rt::close(file);
        rt::io_result();
    }

    rt::text_file never_assigned;
    rt::reset(never_assigned);
    EXPECT_EQ(rt::io_result(), 102);
}

// With no flush routine "kept" exists only in the buffer, so rewrite has to write it out and close
// the device before it opens it again.
TEST_F(TextFile, ReopeningAnOpenFileClosesItFirst) {
    out.flush_kind = mem_device::flush_none;
    open_output();
    rt::write(file, "kept");
    rt::rewrite(file);
    EXPECT_EQ(out.output, "kept");
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(file.mode, rt::text_mode::output);
}

// ---- the run-time's own driver on the DOS layer ---------------------------

class TextFileDos : public io_checks_off {
  protected:
    test::temp_dir dir;
};

// The file shrinks from 14 bytes to 10: append keeps the five of "one" and CR LF, then drops the
// Ctrl-Z and all behind it. Writing over the mark without cutting the file would leave part of the
// old tail.
TEST_F(TextFileDos, WritesAppendsOverTheCtrlZAndReadsBack) {
    std::string name = dir.file("RT.TXT");
    rt::text_file f;
    rt::assign(f, name);
    rt::rewrite(f);
    rt::write(f, "one");
    rt::writeln(f);
    rt::write_char(f, '\x1A');
    rt::write(f, "old tail");
    rt::close(f);
    ASSERT_EQ(rt::io_result(), 0);
    EXPECT_EQ(dir.read("RT.TXT"),
              "one\r\n\x1A"
              "old tail");

    rt::append(f);
    EXPECT_EQ(f.mode, rt::text_mode::output);
    rt::write(f, "two");
    rt::writeln(f);
    rt::close(f);
    ASSERT_EQ(rt::io_result(), 0);
    EXPECT_EQ(dir.read("RT.TXT"), "one\r\ntwo\r\n");

    // The record keeps its name through close, so it can be opened again without a new assign.
    rt::reset(f);
    pstring<20> s;
    rt::read(f, s);
    EXPECT_EQ(s, "one");
    rt::readln(f);
    rt::read(f, s);
    EXPECT_EQ(s, "two");
    rt::readln(f);
    EXPECT_TRUE(rt::eof(f));
    rt::close(f);
    EXPECT_EQ(rt::io_result(), 0);
}

TEST_F(TextFileDos, AMissingFileIsError2) {
    rt::text_file f;
    rt::assign(f, dir.file("NONE.TXT"));
    rt::reset(f);
    EXPECT_EQ(rt::io_result(), 2);
    EXPECT_EQ(f.mode, rt::text_mode::closed);
}

// Global because capture_console gets only bytes and a count, with no way to pass it a target. The
// test clears it first.
std::string console_text;
void capture_console(const char* bytes, std::size_t count) {
    console_text.append(bytes, count);
}

TEST_F(TextFileDos, StandardOutputHandsEachWriteToTheConsole) {
    console_text.clear();
    dos::set_console_writer(capture_console);
    rt::write(rt::std_files.std_output, "hello");
    EXPECT_EQ(console_text, "hello");
    rt::writeln(rt::std_files.std_output);
    EXPECT_EQ(console_text, "hello\r\n");
    // Taken out again so that later console output in this process does not land in console_text.
    dos::set_console_writer(nullptr);
}

}  // namespace
