// The sysop's utilities on a remote call: the lock-out and the dump end the
// call (the lock-out of a remote caller only), the input file feeds its keys
// until it ends or Alt-I comes again, the shell runs the command processor
// and comes back to start_dir, and the memory report's one local line.
#include "kit/console/sysop_utilities.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "kit/console/console_fixture.h"
#include "kit/door/door_state.h"
#include "kit/input/commands.h"
#include "kit/support/dos_layer.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "platform/hw/video_memory.h"
#include "platform/rt/heap.h"
#include "support/text_view.h"

namespace {

using console_test::ConsoleTest;
using test::visible;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class LockOut : public ConsoleTest {};

// The same call is made twice with local_mode as the one difference. For a local caller the level
// stays at 20 and nothing is logged; for a remote one the level drops to 0, the call ends, and the
// message goes both to the caller and, indented by six spaces, to the log.
TEST_F(LockOut, DoesNothingToALocalCallerAndEndsARemoteCall) {
    user.user_rec.ur_security = 20;
    door.local_mode = true;
    lock_out();
    EXPECT_EQ(user.user_rec.ur_security, 20);
    EXPECT_FALSE(input.call_ended);
    EXPECT_THAT(log_entries(), IsEmpty());

    door.local_mode = false;
    lock_out();
    EXPECT_EQ(user.user_rec.ur_security, 0);
    EXPECT_TRUE(input.call_ended);
    EXPECT_THAT(sent(), HasSubstr("Automatic Lock-Out completed!\r\n"));
    EXPECT_THAT(log_entries(), ElementsAre("      Automatic Lock-Out completed!"));
}

// OSPDUMP is what the caller gets to see, while the disconnect line belongs to the log alone. Both
// the sent text and the local screen are searched, since a line kept from the caller could still
// have been drawn locally.
TEST_F(LockOut, TheDumpShowsOspdumpAndLogsItsLineUnseen) {
    dir.write("OSPDUMP", "So long.\r\n");
    dump_caller();
    EXPECT_TRUE(input.call_ended);
    const std::string shown = sent();
    EXPECT_THAT(shown, HasSubstr("So long.\r\n"));
    EXPECT_THAT(shown, Not(HasSubstr("Disconnect")));
    EXPECT_THAT(video::dump_text(), Not(HasSubstr("Disconnect")));
    EXPECT_THAT(log_entries(), ElementsAre("      Automatic Disconnect Completed!"));
}

class InputFile : public ConsoleTest {};

// Five bytes in the file give four keys: the line feed after the carriage return is dropped, so a
// line end is a single Enter. The name is typed in lower case and still finds KEYS.TXT, as a DOS
// name does.
TEST_F(InputFile, FeedsTheFilesKeysUntilItEnds) {
    dir.write("KEYS.TXT", "Yn\r\nq");
    sysop_types_at(hw::clock_ms(), "keys.txt\r");
    input_from_file();
    ASSERT_TRUE(feed.input_file_active);
    EXPECT_EQ(cmd.cmd_line, "");
    EXPECT_THAT(sent(), HasSubstr("Input from what file:"));
    // Set to true beforehand so that the check below proves the feed clears it; a value that was
    // already false would pass without the feed doing anything.
    input.last_key_remote = true;
    std::string keys;
    for (int i = 0; i < 4; ++i) keys += static_cast<char>(get_key());
    EXPECT_EQ(visible(keys), visible("Yn\rq"));
    EXPECT_FALSE(input.last_key_remote) << "the file's keys are local keys";
    // At its end the feed stops and the keys come from the keyboards again.
    sysop_types_at(hw::clock_ms() + 1000, "z");
    EXPECT_EQ(get_key(), 'z');
    EXPECT_FALSE(feed.input_file_active);
    EXPECT_EQ(feed.input_file.mode, rt::text_mode::closed);
}

// The second call finds the feed active and closes it without a prompt. The b and c still unread
// are dropped, which the caller's x shows by being the next key.
TEST_F(InputFile, TheSameKeyStopsTheFeed) {
    dir.write("KEYS.TXT", "abc");
    sysop_types_at(hw::clock_ms(), "KEYS.TXT\r");
    input_from_file();
    ASSERT_TRUE(feed.input_file_active);
    EXPECT_EQ(get_key(), 'a');
    // Takes away the output so far, the file name prompt among it, so that the empty result after
    // the second call speaks for that call alone.
    sent();
    input_from_file();
    EXPECT_FALSE(feed.input_file_active);
    EXPECT_EQ(feed.input_file.mode, rt::text_mode::closed);
    EXPECT_EQ(sent(), "") << "stopping asks nothing";
    caller->type("x");
    EXPECT_EQ(get_key(), 'x');
}

// KEYS.TXT exists and could be opened, so the last row fails purely because the caller typed the
// name. In each row the file must end up closed and the command line empty, or the leftover answer
// could be taken for the caller's next command.
TEST_F(InputFile, NoFeedWithoutAFileTheSysopNamed) {
    dir.write("KEYS.TXT", "abc");
    dir.mkdir("SUB");
    struct row {
        std::string label;
        std::string sysop_types, caller_types;
    } rows[] = {
        {"an empty answer", "\r", ""},
        {"a file that is not there", "NOSUCH.TXT\r", ""},
        {"a directory", "SUB\r", ""},
        // The caller sees the prompt too; what the caller ends is not the
        // sysop's answer.
        {"the caller's answer", "", "KEYS.TXT\r"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        if (!r.sysop_types.empty()) sysop_types_at(hw::clock_ms(), r.sysop_types);
        if (!r.caller_types.empty()) caller->type_at(hw::clock_ms(), r.caller_types);
        input_from_file();
        EXPECT_FALSE(feed.input_file_active);
        EXPECT_EQ(feed.input_file.mode, rt::text_mode::closed);
        EXPECT_EQ(cmd.cmd_line, "");
        sent();
    }
}

class Shell : public ConsoleTest {
  protected:
    // The exec console is a global that still holds the number of a descriptor the test has
    // closed. Setting it to -1 keeps later tests from using that number, and the test without a
    // terminal depends on none being set.
    void TearDown() override {
        dos::set_exec_console(-1);
        ConsoleTest::TearDown();
    }
};

// Three directories are kept apart: the door stands in WORK when the key comes, the script moves
// itself to the root, and the door must end in start_dir. The exit code 4 shows that the script
// ran to its end.
TEST_F(Shell, RunsTheCommandProcessorAndComesBackToTheStartDirectory) {
    door.door_name = "KESTREL";
    door.start_dir = dos::current_directory();
    dir.mkdir("WORK");
    dir.write("command.sh", "#!/bin/sh\npwd > \"" + dir.path() + "/RAN\"\ncd /\nexit 4\n");
    std::filesystem::permissions(dir.file("command.sh"), std::filesystem::perms::owner_all);
    // A DOS name with its drive, as COMSPEC holds one (C: is the host's root).
    std::string comspec = "C:" + dir.path() + "/COMMAND.SH";
    std::replace(comspec.begin(), comspec.end(), '/', '\\');
    door.comspec_path = comspec;
    // Stops the test if the field did not keep the whole path, whose length depends on the
    // temporary directory; a cut name would otherwise show up later as a shell that did not run.
    ASSERT_EQ(door.comspec_path.str(), comspec);
    const int console = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(console, 0);
    dos::set_exec_console(console);
    // The door is elsewhere when the key comes.
    ASSERT_EQ(dos::change_directory("WORK"), 0);
    output.line_count = 7;

    dos_shell();

    close(console);
    EXPECT_EQ(dos::current_directory(), door.start_dir.str());
    EXPECT_EQ(dir.read("RAN"), dir.path() + "/WORK\n") << "the shell starts where the door was";
    EXPECT_EQ(dos::child_return_code(), 4);
    const std::string shown = sent();
    EXPECT_THAT(visible(shown), HasSubstr(visible("\r\n\r\nSysop exited to DOS at 13:00\r\n")));
    EXPECT_THAT(visible(shown), HasSubstr(visible("\r\n\r\nSysop back from DOS at 13:00\r\n\r\n")));
    EXPECT_THAT(shown, Not(HasSubstr("Type EXIT")));
    EXPECT_THAT(log_entries(), ElementsAre("      Sysop exited to DOS at 13:00",
                                           "      Sysop back from DOS at 13:00"));
    // The 7 set before the call must be gone: the shell's messages and the cleared screen have
    // left any open prompt out of place.
    EXPECT_EQ(output.line_count, 2000) << "an open prompt draws itself again";
    // The local screen was cleared for the way back.
    EXPECT_THAT(video::dump_text(), Not(HasSubstr("exited")));
    EXPECT_THAT(video::dump_text(), HasSubstr("Sysop back from DOS at 13:00"));
}

// The script is present and executable, so a missing RAN means it was not started, rather than
// started and failed. The door still reports the return and stands in start_dir.
TEST_F(Shell, WithoutATerminalNothingRunsAndTheDoorGoesOn) {
    door.door_name = "KESTREL";
    door.start_dir = dos::current_directory();
    dir.write("command.sh", "#!/bin/sh\ntouch \"" + dir.path() + "/RAN\"\n");
    std::filesystem::permissions(dir.file("command.sh"), std::filesystem::perms::owner_all);
    door.comspec_path = "COMMAND.SH";
    dos_shell();
    EXPECT_FALSE(dir.exists("RAN"));
    EXPECT_THAT(sent(), HasSubstr("Sysop back from DOS at 13:00"));
    EXPECT_EQ(dos::current_directory(), door.start_dir.str());
}

class MemoryReport : public ConsoleTest {};

// The report goes to the local screen and not to the caller. Its row is not fixed, so all rows are
// searched for one that starts with "[A".
TEST_F(MemoryReport, OneLocalLineOfFigures) {
    memory_report();
    EXPECT_EQ(sent(), "");
    std::string line;
    for (int row = 0; row < video::rows(); ++row)
        if (video::dump_row(row).rfind("[A", 0) == 0) line = video::dump_row(row);
    std::smatch m;
    // The four middle figures must be 0 and the one after the bracket must not be. The first and
    // last are compared with the heaps as they stand after the report, so nothing in between may
    // take memory from them.
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(\[A(\d+)/B0/R0/T0/L0\]([1-9]\d*)/(\d+))")))
        << line;
    EXPECT_EQ(std::stoul(m[1]), dos_maxavail());
    EXPECT_EQ(std::stoul(m[3]), rt::max_avail());
}

}  // namespace
