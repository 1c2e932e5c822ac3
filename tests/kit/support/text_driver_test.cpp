#include "kit/support/text_driver.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/door/door_state.h"
#include "kit/support/dos_layer.h"
#include "kit/support/dos_layer_fixture.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"

namespace {

// The end mark as a one-byte string: Ctrl-Z, 0x1A. It serves both as file content and as the line
// fast_read_line gives once the text has ended, which keeps the end distinct from an empty line.
const std::string ctrl_z(1, '\x1A');

class TextDriver : public test::dos_layer_fixture {
  protected:
    void TearDown() override {
        dos_layer_fixture::TearDown();
        rt::io.io_checks = true;
        rt::io_result();
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
    }
    // Opens name for reading through the driver; the test fails when it
    // does not open.
    void open_input(const char* name) {
        assign_dos_text(file, name);
        rt::reset(file);
        ASSERT_EQ(file.mode, rt::text_mode::input);
    }
    // The lines fast_read_line gives, count calls in all.
    std::vector<std::string> lines(int count, int limit) {
        std::vector<std::string> out;
        string255 text;
        for (int i = 0; i < count; ++i) {
            fast_read_line(file, text, limit);
            out.push_back(text.str());
        }
        return out;
    }

    // One record serves several opens in a test; assign_dos_text prepares it afresh before each of
    // them.
    rt::text_file file;
};

// The buffer fields are spoiled first, so the expected values can only come from assign_dos_text.
// The 70-character name shows the cut to 64, and 0xFFFF is the handle of a record with no file
// open, the same value that close puts back.
TEST_F(TextDriver, AssignPreparesAClosedRecordWithItsOwnBuffer) {
    file.buf_ptr = nullptr;
    file.buf_size = 4;
    assign_dos_text(file, std::string(70, 'N'));
    EXPECT_EQ(file.handle, 0xFFFF);
    EXPECT_EQ(file.mode, rt::text_mode::closed);
    EXPECT_EQ(file.buf_ptr, file.buffer);
    EXPECT_EQ(file.buf_size, 128);
    EXPECT_EQ(file.open_func, dos_text_open);
    EXPECT_EQ(std::string(file.name), std::string(64, 'N'));
}

// The first line takes 102 of the buffer's 128 bytes. The next 100 characters fill the remaining
// 26, which sends one full block to the file, and the other 74 wait for the close.
TEST_F(TextDriver, WrittenTextReachesTheFileWhenTheBufferFillsAndAtClose) {
    assign_dos_text(file, "OUT.TXT");
    rt::rewrite(file);
    ASSERT_EQ(file.mode, rt::text_mode::output);
    const std::string first(100, 'a');
    rt::write(file, first);
    rt::writeln(file);
    // Still in the buffer: the flush routine does nothing.
    EXPECT_EQ(dir.read("OUT.TXT"), "");
    const std::string second(100, 'b');
    rt::write(file, second);
    EXPECT_EQ(dir.read("OUT.TXT"), (first + "\r\n" + second).substr(0, 128));
    rt::close(file);
    EXPECT_EQ(dir.read("OUT.TXT"), first + "\r\n" + second);
    EXPECT_EQ(file.handle, 0xFFFF);
    EXPECT_EQ(trace.text, "");
}

// The new text is shorter than the old, so any old byte that survived would show behind it. The
// lower-case name must find the same file, as DOS names ignore case.
TEST_F(TextDriver, RewriteReplacesAnExistingFile) {
    dir.write("OUT.TXT", "old contents that are longer");
    assign_dos_text(file, "out.txt");
    rt::rewrite(file);
    rt::write(file, "new");
    rt::close(file);
    EXPECT_EQ(dir.read("OUT.TXT"), "new");
}

// Read stops at a line end and readln steps over it. The long line starts at byte 7 and runs to
// byte 157, so it has to be put together across a refill; the last line has no line end and is
// finished by the end of the file.
TEST_F(TextDriver, RuntimeReadsGoThroughTheDriver) {
    const std::string long_line(150, 'q');
    dir.write("IN.TXT", "first\r\n" + long_line + "\r\nlast");
    open_input("IN.TXT");
    string255 s;
    rt::read(file, s);
    rt::readln(file);
    EXPECT_EQ(s, "first");
    rt::read(file, s);
    rt::readln(file);
    EXPECT_EQ(s, long_line);
    rt::read(file, s);
    EXPECT_EQ(s, "last");
    EXPECT_TRUE(rt::eof(file));
    rt::close(file);
    EXPECT_EQ(file.handle, 0xFFFF);
}

// The one "open with the checks off" step: which files open, the checks put
// back as they were, no error left pending, and what an error still pending
// from before does.
TEST_F(TextDriver, TryOpenTakesTheResultAndPutsTheChecksBack) {
    dir.write("THERE.TXT", "x\r\n");
    struct row {
        const char* name;
        text_open how;
        bool checks_before;
        bool pending_before;  // an open of a missing file failed unchecked
        bool drop_pending;
        bool opened;
        rt::text_mode mode;
    } rows[] = {
        {"THERE.TXT", text_open::read, true, false, false, true, rt::text_mode::input},
        {"THERE.TXT", text_open::append, true, false, false, true, rt::text_mode::output},
        {"NEW.TXT", text_open::write, false, false, false, true, rt::text_mode::output},
        {"MISSING.TXT", text_open::read, true, false, false, false, rt::text_mode::closed},
        {"NODIR\\LOG.TXT", text_open::append, false, false, false, false, rt::text_mode::closed},
        // A pending error keeps the open from happening, and is taken.
        {"THERE.TXT", text_open::read, false, true, false, false, rt::text_mode::closed},
        {"THERE.TXT", text_open::read, false, true, true, true, rt::text_mode::input},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " row " + std::to_string(&r - rows));
        rt::io.io_checks = r.checks_before;
        if (r.pending_before) {
            rt::io.io_checks = false;
            rt::text_file missing;
            assign_dos_text(missing, "MISSING.TXT");
            rt::reset(missing);
            rt::io.io_checks = r.checks_before;
        }
        assign_dos_text(file, r.name);
        EXPECT_EQ(try_open(file, r.how, r.drop_pending), r.opened);
        EXPECT_EQ(file.mode, r.mode);
        EXPECT_EQ(rt::io.io_checks, r.checks_before);
        rt::io.io_checks = false;
        EXPECT_EQ(rt::io_result(), 0);
        if (file.mode != rt::text_mode::closed) rt::close(file);
        rt::io.io_checks = true;
    }
}

TEST_F(TextDriver, OpenErrorsReachTheRuntime) {
    rt::io.io_checks = false;
    assign_dos_text(file, "NOSUCH.TXT");
    rt::reset(file);
    EXPECT_EQ(rt::io_result(), 2);
    EXPECT_EQ(file.mode, rt::text_mode::closed);
    EXPECT_EQ(trace.text, "");  // a missing file is not reported

    // After a failure the DOS layer has reported, the code is 65535.
    dos::setenv("RETRY_COUNT", "1");
    init_dos_layer();
    dir.write("BUSY.TXT", "x");
    dos::inject_error(dos::service::open, dos::err_access_denied, 1);
    assign_dos_text(file, "BUSY.TXT");
    rt::reset(file);
    EXPECT_EQ(rt::io_result(), 65535);
    EXPECT_EQ(trace.text, " DOS error [ACCESS DENIED] on file [BUSY.TXT] during [OPEN]\r\n");

    trace.text.clear();
    assign_dos_text(file, "NODIR\\OUT.TXT");
    rt::rewrite(file);
    EXPECT_EQ(rt::io_result(), 65535);
    EXPECT_EQ(trace.text, " DOS error [DIR NOT FOUND] on file [NODIR\\OUT.TXT] during [CREAT]\r\n");
}

// Appending starts at a Ctrl-Z found near the end of the file, or at the end when there is none.
// The bytes hidden behind the mark outnumber the new text, so the file must also be cut there or a
// tail would remain. In the last row the mark is byte 0 of 131, outside the final 128 bytes, and
// counts as ordinary text.
TEST_F(TextDriver, AppendWritesOverTheEndOfFileMark) {
    struct row {
        const char* what;
        std::string before;
        std::string after;
    };
    const std::vector<row> rows = {
        {"Ctrl-Z after the last line", "one\r\n" + ctrl_z, "one\r\ntwo\r\n"},
        {"no Ctrl-Z", "one\r\n", "one\r\ntwo\r\n"},
        {"bytes after the Ctrl-Z", "one\r\n" + ctrl_z + "hidden bytes longer than two",
         "one\r\ntwo\r\n"},
        {"empty file", "", "two\r\n"},
        {"Ctrl-Z in an earlier block only", ctrl_z + std::string(130, 'x'),
         ctrl_z + std::string(130, 'x') + "two\r\n"},
    };
    for (const row& r : rows) {
        dir.write("LOG.TXT", r.before);
        assign_dos_text(file, "LOG.TXT");
        rt::append(file);
        ASSERT_EQ(file.mode, rt::text_mode::output) << r.what;
        rt::write(file, "two");
        rt::writeln(file);
        rt::close(file);
        EXPECT_EQ(dir.read("LOG.TXT"), r.after) << r.what;
    }
    EXPECT_EQ(trace.text, "");
}

// Nodes that append to one caller log at once take turns: every line of
// every node arrives whole, and none is written over another, whether the
// log was there before or the nodes make it at once.
TEST_F(TextDriver, NodesAppendingAtOnceLoseNoLine) {
    for (const bool there_before : {true, false}) {
        SCOPED_TRACE(there_before ? "log there before" : "no log before");
        if (there_before)
            dir.write("LOG.TXT", "");
        else
            std::filesystem::remove(dir.file("LOG.TXT"));
        constexpr int nodes = 4, lines_each = 60;
        pid_t pids[nodes];
        for (int n = 0; n < nodes; ++n) {
            pids[n] = fork();
            if (pids[n] == 0) {
                // Each node waits for its turn on the real clock, as nodes do: on
                // the test's clock the wait would be over at once, and a node
                // held up by a busy machine would lose its turn to the others.
                host::set_clock(nullptr);
                for (int i = 0; i < lines_each; ++i) {
                    rt::text_file log;
                    assign_dos_text(log, "LOG.TXT");
                    rt::append(log);
                    rt::write(log, "node " + std::to_string(n) + " line " + std::to_string(i));
                    rt::writeln(log);
                    rt::close(log);
                }
                _exit(0);
            }
        }
        for (pid_t p : pids) {
            int status = 0;
            waitpid(p, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string log = dir.read("LOG.TXT");
        std::map<std::string, int> seen;
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = log.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << log.substr(at);
            seen[log.substr(at, end - at)]++;
            at = end + 2;
        }
        for (int n = 0; n < nodes; ++n) {
            for (int i = 0; i < lines_each; ++i) {
                const std::string line = "node " + std::to_string(n) + " line " + std::to_string(i);
                EXPECT_EQ(seen[line], 1) << line;
            }
        }
        EXPECT_EQ(seen.size(), std::size_t(nodes * lines_each));
    }
}

TEST_F(TextDriver, AppendCreatesAMissingFile) {
    assign_dos_text(file, "NEW.TXT");
    rt::append(file);
    ASSERT_EQ(file.mode, rt::text_mode::output);
    rt::write(file, "x");
    rt::close(file);
    EXPECT_EQ(dir.read("NEW.TXT"), "x");
}

// A node that found no file makes it without ever cutting what another node
// put there in the meantime: here the look finds no file (as it did a moment
// ago), but another node has since made the log and written its line.
TEST_F(TextDriver, AppendNeverCutsAFileAnotherNodeJustMade) {
    dir.write("LOG.TXT", "node 2 line\r\n");
    dos::inject_error(dos::service::find, dos::err_no_more_files, 1);
    assign_dos_text(file, "LOG.TXT");
    rt::append(file);
    ASSERT_EQ(file.mode, rt::text_mode::output);
    rt::write(file, "node 1 line");
    rt::writeln(file);
    rt::close(file);
    EXPECT_EQ(dir.read("LOG.TXT"), "node 2 line\r\nnode 1 line\r\n");
    EXPECT_EQ(trace.text, "");
}

// An existing file is emptied, trailing spaces in the name are ignored, and a missing directory
// gives false.
TEST_F(TextDriver, CreateEmptyFile) {
    dir.write("FLAG.DAT", "something");
    EXPECT_TRUE(create_empty_file("FLAG.DAT"));
    EXPECT_TRUE(dir.exists("FLAG.DAT"));
    EXPECT_EQ(dir.read("FLAG.DAT"), "");
    EXPECT_TRUE(create_empty_file("NEW.DAT  "));
    EXPECT_TRUE(dir.exists("NEW.DAT"));
    EXPECT_FALSE(create_empty_file("NODIR\\X.DAT"));
}

// Each row asks for as many lines as it expects, so the end marks at its tail are checked too. The
// limit counts the dropped character: with 4, "abcdef" gives "abc", loses "d", and the next call
// goes on with "ef".
TEST_F(TextDriver, FastReadLine) {
    struct row {
        const char* what;
        std::string bytes;
        int limit;
        std::vector<std::string> expected;
    };
    // 127 characters put the CR in the last byte of the first block and the LF in the first byte
    // of the next; 128 fill a block exactly, so what follows is seen only after a refill.
    const std::string a127(127, 'a');
    const std::string b128(128, 'b');
    // The letters run in a cycle so that the parts can be told apart. At limit 256 the first call
    // keeps characters 0 to 254 and drops number 255, a "V"; the second starts at 256.
    std::string line300;
    for (int i = 0; i < 300; ++i) line300 += static_cast<char>('A' + i % 26);
    const std::vector<row> rows = {
        {"CR LF lines, last without one", "abc\r\ndef", 256, {"abc", "def", ctrl_z, ctrl_z}},
        {"CR is skipped anywhere, LF alone ends", "a\rb\r\nc\n", 256, {"ab", "c", ctrl_z}},
        {"Ctrl-Z ends the text for good", "x\x1Ay\r\nmore\r\n", 256, {"x", ctrl_z, ctrl_z}},
        {"Ctrl-Z at the start of a line", "x\r\n\x1Ay", 256, {"x", ctrl_z}},
        {"empty file", "", 256, {ctrl_z, ctrl_z}},
        {"empty lines are empty", "\r\n\r\n", 256, {"", "", ctrl_z}},
        {"other control characters are kept",
         "\t\x01\x1B\xFFz\n",
         256,
         {"\t\x01\x1B\xFFz", ctrl_z}},
        {"the character at the limit is dropped", "abcdef\n", 4, {"abc", "ef", ctrl_z}},
        {"a line end at the limit is a line end", "abc\r\nd", 4, {"abc", "d", ctrl_z}},
        {"limit 1 drops one character a call", "ab", 1, {"", "", ctrl_z}},
        {"CR and LF on both sides of a refill", a127 + "\r\nnext", 256, {a127, "next", ctrl_z}},
        {"Ctrl-Z first in a refill", b128 + ctrl_z + "zz", 256, {b128, ctrl_z, ctrl_z}},
        {"a long line is taken in parts",
         line300 + "\r\nend",
         256,
         {line300.substr(0, 255), line300.substr(256), "end", ctrl_z}},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string name = "CASE" + std::to_string(n++) + ".TXT";
        dir.write(name, r.bytes);
        open_input(name.c_str());
        EXPECT_EQ(lines(static_cast<int>(r.expected.size()), r.limit), r.expected) << r.what;
        rt::close(file);
    }
}

// "L1" with its line end and the 124 filler characters make exactly one block, so "tail" can come
// only from the refill that fails.
TEST_F(TextDriver, AFailedReadEndsTheTextAndNothingStaleIsRead) {
    const std::string filler(124, 'x');
    dir.write("IN.TXT", "L1\r\n" + filler + "tail\r\n");
    open_input("IN.TXT");
    EXPECT_EQ(lines(1, 256), std::vector<std::string>{"L1"});
    // Two faults are queued although one is expected to be met: a second read would leave a second
    // report in the trace.
    dos::inject_error(dos::service::read, dos::err_read_fault, 2);
    // The buffer's 124 bytes are the rest of the line; the refill fails.
    EXPECT_EQ(lines(2, 256), (std::vector<std::string>{filler, ctrl_z}));
    EXPECT_EQ(file.buf_end, 0);
    // The failed read was the end: the second line asks the disk no more.
    EXPECT_EQ(trace.text, " DOS error [30] on file [IN.TXT] during [READ]\r\n");
    rt::close(file);
}

// One read that fails and the next that would work: the lines after the gap
// are never taken for the lines that were lost (PCBOARD.DAT is read by line
// number, and its caller-log line must not become the USERS file's name).
TEST_F(TextDriver, AFailedReadIsTheEndForGood) {
    // The first block ends with the filler, so "L3" and "L4" both lie in the second one.
    const std::string filler(124, 'x');
    dir.write("IN.TXT", "L1\r\n" + filler + "L3\r\nL4\r\n");
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast_read_line" : "the run-time's reads");
        open_input("IN.TXT");
        // The first read has to succeed for "L1" to arrive; the fault falls on the refill, and a
        // read after that would work again.
        dos::inject_error(dos::service::read, dos::err_read_fault, 1, 1);
        std::vector<std::string> got;
        if (fast) {
            got = lines(4, 256);
        } else {
            for (int i = 0; i < 4; ++i) {
                string255 line;
                rt::read(file, line);
                rt::readln(file);
                got.push_back(line.str());
            }
        }
        EXPECT_EQ(got.at(0), "L1");
        // Only the absence of the later lines is required here, so both ways of reading may differ
        // in what they give for the broken line.
        for (std::size_t i = 1; i < got.size(); ++i) {
            EXPECT_EQ(got[i].find("L3"), std::string::npos) << i;
            EXPECT_EQ(got[i].find("L4"), std::string::npos) << i;
        }
        rt::close(file);
        // Opened again, the file reads whole.
        open_input("IN.TXT");
        EXPECT_EQ(lines(4, 256), (std::vector<std::string>{"L1", filler + "L3", "L4", ctrl_z}));
        rt::close(file);
    }
}

// Here the run-time asks the driver for data from inside eof. The failure looks like an empty
// file: eof is true, the buffer holds nothing, and no error code is left for io_result.
TEST_F(TextDriver, AFailedDriverReadIsTheEndOfTheFile) {
    dir.write("IN.TXT", "abc\r\n");
    open_input("IN.TXT");
    dos::inject_error(dos::service::read, dos::err_read_fault, 1);
    EXPECT_TRUE(rt::eof(file));
    EXPECT_EQ(file.buf_end, 0);
    EXPECT_EQ(rt::io_result(), 0);
    rt::close(file);
}

// The record is assigned but never opened. The reader gets the end mark at once, so a loop that
// runs until the mark also stops here.
TEST_F(TextDriver, FastReadLineOnAFileNotOpenForReading) {
    assign_dos_text(file, "NOSUCH.TXT");
    EXPECT_EQ(lines(1, 256), std::vector<std::string>{ctrl_z});
}

}  // namespace
