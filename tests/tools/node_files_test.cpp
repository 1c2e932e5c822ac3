// The node tool's file writes: never over an existing file unless asked, and
// nothing half-written left behind.
#include "tools/node_files.h"

#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "support/temp_dir.h"

namespace {

// Each test works in a directory of its own.
class NodeFiles : public ::testing::Test {
  protected:
    // A fresh fixture is built for each test, so names such as USERS can recur without one test
    // seeing another's files.
    test::work_dir dir;
};

TEST_F(NodeFiles, ANewFileIsNeverWrittenOverAnOldOne) {
    dir.write("PCBOARD.DAT", "old");
    EXPECT_EQ(node_tool::write_dos_file("PCBOARD.DAT", "new", false), dos::err_file_exists);
    EXPECT_EQ(dir.read("PCBOARD.DAT"), "old");
    // The lower-case name has to reach the same file, as DOS names ignore case.
    EXPECT_EQ(node_tool::write_dos_file("pcboard.dat", "new", true), 0);
    EXPECT_EQ(dir.read("PCBOARD.DAT"), "new");
    EXPECT_TRUE(node_tool::dos_file_exists("PCBOARD.DAT"));
    EXPECT_FALSE(node_tool::dos_file_exists("USERS"));
}

TEST_F(NodeFiles, AFailedWriteLeavesNoFile) {
    // The content must not be empty: write_dos_file makes no write call for zero bytes, and the
    // injected error would never be met.
    dos::inject_error(dos::service::write, dos::err_write_fault, 1);
    EXPECT_EQ(node_tool::write_dos_file("USERS", std::string(1000, 'x'), false),
              dos::err_write_fault);
    dos::inject_error(dos::service::write, 0, 0);
    EXPECT_FALSE(dir.exists("USERS"));
}

TEST_F(NodeFiles, ReadingAMissingFileSaysSo) {
    std::string bytes = "stale";
    EXPECT_FALSE(node_tool::read_dos_file("NOTHERE", bytes));
    EXPECT_EQ(bytes, "");
    // The length is given because a plain C string would end at the zero byte.
    dir.write("THERE", std::string("a\0b", 3));
    EXPECT_TRUE(node_tool::read_dos_file("there", bytes));
    EXPECT_EQ(bytes, std::string("a\0b", 3));
}

TEST_F(NodeFiles, TextFieldsShowWhatIsNotPrintable) {
    // Six bytes go in; the quote, 01 and FF come out escaped, the backslash as it is.
    EXPECT_EQ(node_tool::shown_text("A\\B\"\x01\xFF", 6), "\"A\\B\\x22\\x01\\xFF\"");
}

}  // namespace
