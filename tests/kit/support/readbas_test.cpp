/*
 * Writes small data files byte by byte, opens them through the one shared readbas reader and
 * compares what its calls return. That reader holds the open file, its buffer, the line number and
 * the comment character, so a file has to be opened before it is read and closed before the next
 * is opened. Line, field, number and flag reads all advance the same position and can be mixed. At
 * the end, or with no file open, text reads give Ctrl-Z, numbers 0 and flags false.
 */
#include "kit/support/readbas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "kit/output/output.h"
#include "kit/support/dos_layer.h"
#include "kit/support/heap_strings.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/textfile.h"
#include "support/temp_dir.h"
#include "support/text_capture.h"

namespace {

// Text reads return this one-character string at the end of the file, which tells the end from an
// empty line or field.
const std::string ctrl_z(1, '\x1A');

class Readbas : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        // Removed before init_dos_layer runs, so that the layer does not start with a retry count
        // left in the environment.
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
        trace.open_as_trace();
        readbas.comment_char = '#';
    }
    void TearDown() override {
        // Some tests end with their file still open, and a failed ASSERT can leave one too. The
        // reader is global, so an open file would disturb the next test's openfile.
        readbas_close();
        readbas.comment_char = '#';
        // The capture dies with the fixture, so trace_out must not keep pointing at it.
        diag.trace_out = &rt::std_files.std_output;
    }
    test::work_dir dir;
    test::text_capture trace;  // what reaches trace_out
};

enum class op { line, line_nc, field, path, field_number, number, flag, eof };

// One read of a table row: which call to make, its size argument and the text that perform should
// give for it.
struct step {
    op what;
    int n;  // for line, line_nc and field
    std::string expected;
};

// One read as text: numbers in decimal, flags and eof as "on" / "off".
std::string perform(const step& s) {
    // The number starts at 0 and the flag at false, so a read that leaves its variable untouched
    // also shows as "0" or "off".
    string255 text;
    std::int32_t value = 0;
    bool flag = false;
    switch (s.what) {
        case op::line:
            readbas_line(text, s.n);
            return text.str();
        case op::line_nc:
            readbas_line_nc(text, s.n);
            return text.str();
        case op::field:
            readbas_field(text, s.n);
            return text.str();
        case op::path:
            readbas_path(text);
            return text.str();
        case op::field_number:
            readbas_field_number(value);
            return std::to_string(value);
        case op::number:
            readbas_number(value);
            return std::to_string(value);
        case op::flag:
            readbas_flag(flag);
            return flag ? "on" : "off";
        case op::eof:
            return readbas_eof() ? "on" : "off";
    }
    return "?";
}

// Size arguments count one more than a line may hold: n = 5 cuts "abcdefgh" to "abcd" and drops
// the rest. With n = 256 the 300-character line gives 255 characters, loses the one at index 255,
// and the other 44 come back as the next line. Fields differ: with n = 10 the first nine
// characters stay and the tenth place ends up with the field's last one, so A to O becomes
// "ABCDEFGHIO".
TEST_F(Readbas, LinesFieldsNumbersAndFlags) {
    struct row {
        const char* what;
        std::string bytes;
        std::vector<step> steps;
    };
    // The repeating alphabet makes neighbouring characters differ, so losing or doubling a single
    // one at the cut shows up.
    std::string line300;
    for (int i = 0; i < 300; ++i) line300 += static_cast<char>('A' + i % 26);
    // Numbers are strict: leading blanks pass, but a trailing blank or a stray character gives 0,
    // and only the first nine digits of a long one count. Field numbers just gather digits, so
    // "A12B3" is 123, while 99999999999 gives 0. A flag is on for "-1" and "YES", but off for
    // lower case or after a leading blank. In ",\r\n\r\nb" the comma has an empty field on each
    // side and the blank line is a third, before "b".
    const std::vector<row> rows = {
        {"a 300-character line",
         line300 + "\r\nnext\r\n",
         {{op::line, 256, line300.substr(0, 255)},
          {op::line, 256, line300.substr(256)},
          {op::line, 256, "next"},
          {op::eof, 0, "on"},
          {op::line, 256, ctrl_z}}},
        {"the last line without a line end",
         "a\r\nb",
         {{op::line, 256, "a"},
          {op::eof, 0, "off"},
          {op::line, 256, "b"},
          {op::eof, 0, "on"},
          {op::line, 256, ctrl_z},
          {op::field, 65, ctrl_z},
          {op::number, 0, "0"},
          {op::flag, 0, "off"},
          {op::line_nc, 256, ctrl_z}}},
        {"a line cut to n - 1", "abcdefgh\r\nx\r\n", {{op::line, 5, "abcd"}, {op::line, 5, "x"}}},
        {"an empty file", "", {{op::eof, 0, "on"}, {op::line, 256, ctrl_z}}},
        {"fields after leading spaces, comment lines skipped",
         "  ab,cd\r\n# comment, not a field\r\nef\r\n",
         {{op::field, 65, "ab"},
          {op::field, 65, "cd"},
          {op::field, 65, "ef"},
          {op::field, 65, ctrl_z}}},
        {"a 15-character field with n = 10",
         "ABCDEFGHIJKLMNO,x\r\n",
         {{op::field, 10, "ABCDEFGHIO"}, {op::field, 10, "x"}}},
        {"empty fields",
         ",\r\n\r\nb",
         {{op::field, 65, ""},
          {op::field, 65, ""},
          {op::field, 65, ""},
          {op::field, 65, "b"},
          {op::field, 65, ctrl_z}}},
        {"a comment as the last line leaves an empty field",
         "#c\r\n",
         {{op::field, 65, ""}, {op::field, 65, ctrl_z}}},
        {"fields then lines",
         "a,b\r\nline\r\n",
         {{op::field, 65, "a"}, {op::field, 65, "b"}, {op::line, 256, "line"}}},
        {"paths",
         "c:\\pcb\\files\\,d:\\x\r\n",
         {{op::path, 0, "C:\\PCB\\FILES"}, {op::path, 0, "D:\\X"}, {op::path, 0, ctrl_z}}},
        {"field numbers from their digits",
         "A12B3,99999999999, 7 \r\n",
         {{op::field_number, 0, "123"},
          {op::field_number, 0, "0"},
          {op::field_number, 0, "7"},
          {op::field_number, 0, "0"}}},
        {"flags",
         "-1\r\nYES\r\n Y\r\nyes\r\nN\r\n\r\n",
         {{op::flag, 0, "on"},
          {op::flag, 0, "on"},
          {op::flag, 0, "off"},
          {op::flag, 0, "off"},
          {op::flag, 0, "off"},
          {op::flag, 0, "off"},
          {op::flag, 0, "off"}}},
        {"numbers",
         "12\r\n   34\r\n12 \r\n-5\r\nabc\r\n12#x\r\n\r\n1234567890123\r\n",
         {{op::number, 0, "12"},
          {op::number, 0, "34"},
          {op::number, 0, "0"},
          {op::number, 0, "-5"},
          {op::number, 0, "0"},
          {op::number, 0, "0"},
          {op::number, 0, "0"},
          {op::number, 0, "123456789"},
          {op::number, 0, "0"}}},
        {"lines without comments",
         "  abc # note  \r\n\t x y  \r\n#only\r\n\x01 ab\t#\r\n",
         {{op::line_nc, 256, "abc"},
          {op::line_nc, 256, "x y  "},
          {op::line_nc, 256, ""},
          {op::line_nc, 256, "ab"},
          {op::line_nc, 256, ctrl_z}}},
    };
    int n = 0;
    for (const row& r : rows) {
        // Each row gets a file name of its own, so no row can read bytes left by an earlier one.
        const std::string name = "CASE" + std::to_string(n++) + ".DAT";
        dir.write(name, r.bytes);
        openfile(name);
        ASSERT_TRUE(readbas.last_open_ok) << r.what;
        for (std::size_t i = 0; i < r.steps.size(); ++i)
            EXPECT_EQ(perform(r.steps[i]), r.steps[i].expected) << r.what << ", read " << i + 1;
        // Closed in every round, because an openfile during an open file writes a report.
        readbas_close();
    }
    EXPECT_EQ(trace.text, "");
}

// Blanks and control characters go from the front in every case, but from the end only when a
// comment was cut off: "abc  " keeps its blanks, "abc\t\x03#" does not. Bytes from 0x80 up, such
// as \xB0, count as text.
TEST_F(Readbas, StripComment) {
    struct row {
        char comment;
        const char* in;
        const char* out;
    };
    const row rows[] = {
        {'#', "  abc", "abc"},       {'#', "abc  ", "abc  "}, {'#', "\x01\x02 abc # x", "abc"},
        {'#', "abc\t\x03#", "abc"},  {'#', "#all", ""},       {'#', "   ", ""},
        {';', "a # b ; c", "a # b"}, {';', "a#b", "a#b"},     {'#', "\xB0\xB1 #", "\xB0\xB1"},
    };
    for (const row& r : rows) {
        readbas.comment_char = r.comment;
        string255 text(r.in);
        strip_comment(text);
        EXPECT_EQ(text, r.out) << "'" << r.in << "' with " << r.comment;
    }
}

TEST_F(Readbas, TheCommentCharacterCanChange) {
    readbas.comment_char = ';';
    // With ';' set, the second line is skipped whole, its comma included, and '#' is ordinary
    // text, so the last field is "# w".
    dir.write("XLAT.DAT", "x ; y\r\n;skip,me\r\nz,# w\r\n");
    openfile("XLAT.DAT");
    string255 text;
    readbas_line_nc(text, 256);
    EXPECT_EQ(text, "x");
    readbas_field(text, 65);
    EXPECT_EQ(text, "z");
    readbas_field(text, 65);
    EXPECT_EQ(text, "# w");
}

TEST_F(Readbas, OpenfileStateAndLineNumbers) {
    dir.write("A.DAT", "1\r\n2\r\n3\r\n");
    openfile("A.DAT");
    EXPECT_TRUE(readbas.last_open_ok);
    ASSERT_NE(readbas.readbas_buffer, nullptr);
    EXPECT_EQ(readbas.readbas_name, "A.DAT");
    // The number is that of the line to be read next: 1 after opening, 3 after two skipped lines,
    // 4 after the third is read.
    EXPECT_EQ(readbas.readbas_line_number, 1);
    EXPECT_EQ(readbas.readbas_file.buf_size, 8704);
    // The text file works in the separately allocated buffer, so that block has to live until the
    // file is closed.
    EXPECT_EQ(readbas.readbas_file.buf_ptr, readbas.readbas_buffer);
    string255 text;
    readbas_skip_lines(2);
    EXPECT_EQ(readbas.readbas_line_number, 3);
    readbas_line(text, 256);
    readbas_line(text, 256);  // at the end: not counted
    EXPECT_EQ(readbas.readbas_line_number, 4);
    readbas_close();
    EXPECT_EQ(readbas.readbas_buffer, nullptr);
    EXPECT_TRUE(readbas_eof());
    readbas_close();  // a second close does nothing
}

TEST_F(Readbas, OpenfileFailures) {
    const std::uint32_t free_before = dos_maxavail();
    openfile("");
    EXPECT_FALSE(readbas.last_open_ok);
    openfile("NOSUCH.DAT");
    EXPECT_FALSE(readbas.last_open_ok);
    EXPECT_EQ(readbas.readbas_buffer, nullptr);
    // A failed open must give back whatever memory it took for the buffer.
    EXPECT_EQ(dos_maxavail(), free_before);
    EXPECT_TRUE(readbas_eof());
    string255 text;
    // A loop that reads until Ctrl-Z therefore also ends when the file never opened.
    readbas_line(text, 256);
    EXPECT_EQ(text, ctrl_z);
    readbas_field(text, 65);
    EXPECT_EQ(text, ctrl_z);
    EXPECT_EQ(trace.text, "");
}

TEST_F(Readbas, OpeningASecondFileIsReportedAndReleasesTheFirst) {
    dir.write("A.DAT", "a\r\n");
    dir.write("B.DAT", "b\r\n");
    const std::uint32_t free_before = dos_maxavail();
    // The log needs its name before the second openfile, or the report would have no caller log to
    // go to.
    savestr(output.caller_log_name, "CALLER");
    openfile("A.DAT");
    openfile("B.DAT");
    // Logged (and shown): one caller-log entry, indented by six blanks.
    std::ifstream log("CALLER", std::ios::binary);
    const std::string entry((std::istreambuf_iterator<char>(log)),
                            std::istreambuf_iterator<char>());
    // The entry is padded with blanks: 6 + 38 + 18 = 62 characters, then CR LF.
    EXPECT_EQ(entry,
              "      ?READBAS: openfile B.DAT during A.DAT!" + std::string(18, ' ') + "\r\n");
    free_str(output.caller_log_name);
    EXPECT_TRUE(readbas.last_open_ok);
    string255 text;
    readbas_line(text, 256);
    EXPECT_EQ(text, "b");
    readbas_close();
    // Both buffers are back: the first was released by the second openfile, the other by
    // readbas_close.
    EXPECT_EQ(dos_maxavail(), free_before);
}

TEST_F(Readbas, TextAndSkip) {
    const std::string long_line(300, 'L');
    dir.write("T.DAT", "  first # kept\r\n" + long_line + "\r\n  skipped # gone\r\n");
    openfile("T.DAT");
    heap_str first = nullptr;
    heap_str second = nullptr;
    readbas_text(first);
    readbas_text(second);
    // readbas_text keeps leading blanks and the comment, whereas readbas_skip below strips both
    // from the line it leaves in readbas_word.
    EXPECT_EQ(heap_view(first), "  first # kept");
    // Of the 300 characters 254 are stored and 44 stay for the next read, so two are lost at the
    // cut.
    EXPECT_EQ(heap_view(second), std::string(254, 'L'));
    // The remaining characters of the long line make the next line.
    readbas_skip();
    EXPECT_EQ(readbas.readbas_word, std::string(44, 'L'));
    readbas_skip();
    EXPECT_EQ(readbas.readbas_word, "skipped");
    readbas_skip();
    EXPECT_EQ(readbas.readbas_word, ctrl_z);
    free_str(first);
    free_str(second);
}

TEST_F(Readbas, ALargeFileIsReadAcrossBufferRefills) {
    std::string bytes;
    for (int i = 1; i <= 3000; ++i) bytes += "line " + std::to_string(i) + ",x\r\n";
    // The lines come to 37893 bytes, four full buffers and part of a fifth.
    ASSERT_GT(bytes.size(), 3u * 8704u);
    dir.write("BIG.DAT", bytes);
    openfile("BIG.DAT");
    string255 text;
    for (int i = 1; i <= 3000; ++i) {
        // Odd lines are read whole and even ones as two fields, so both kinds of read must carry
        // on from the same place across refills.
        if (i % 2) {
            readbas_line(text, 256);
            ASSERT_EQ(text, "line " + std::to_string(i) + ",x") << i;
        } else {
            readbas_field(text, 65);
            ASSERT_EQ(text, "line " + std::to_string(i)) << i;
            readbas_field(text, 65);
            ASSERT_EQ(text, "x") << i;
        }
    }
    EXPECT_TRUE(readbas_eof());
}

}  // namespace
