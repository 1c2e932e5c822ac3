// The door log: the run line and the reports of one run, appended through the
// DOS layer to a log that several nodes share.
#include "kit/support/door_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/door/door_state.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/support/dos_layer_fixture.h"
#include "kit/support/heap_strings.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/system.h"

namespace {

using ::testing::HasSubstr;

class DoorLog : public test::dos_layer_fixture {
  protected:
    void SetUp() override {
        dos_layer_fixture::SetUp();
        saved_exit = rt::program.exit_proc;
        door.caller_name = "JOHN DOE";
        savestr(pcbdat_config.node_number, " 3");
    }
    void TearDown() override {
        rt::program.exit_proc = saved_exit;
        set_door_log_fields(nullptr);
        dos::unsetenv("KESTREL_LOG");
        dos_layer_fixture::TearDown();
    }
    void start(const std::string& name) {
        dos::setenv("KESTREL_LOG", name);
        init_door_log();
    }
    rt::exit_routine saved_exit = nullptr;
};

TEST_F(DoorLog, NoSettingNoLogAndNothingOnTheExitChain) {
    dos::unsetenv("KESTREL_LOG");
    const rt::exit_routine before = rt::program.exit_proc;
    init_door_log();
    EXPECT_FALSE(door_log_on());
    EXPECT_EQ(rt::program.exit_proc, before);
    write_door_log();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(DoorLog, TheRunLineNamesNodeCallerFieldsAndOutcome) {
    start("KESTREL.LOG");
    set_door_log_fields([] {
        return std::vector<door_log_field>{{"level", "level", "20"},
                                           {"byte_ratio", "byte_ratio", "2.00"},
                                           {"allowance", "allowance_bytes", ""},
                                           {"", "minutes_left", "30"}};
    });
    door_log_outcome("allowance set");
    const std::string e = door_log_entry();
    EXPECT_EQ(e.substr(0, 24), "2024-03-05 12:00:00 node");
    // A value not got to is "-"; one for the outcome file alone is not in the line.
    EXPECT_EQ(e.substr(19),
              " node=3 caller=\"JOHN DOE\" level=20 byte_ratio=2.00 allowance=- "
              "outcome=allowance set\r\n");
}

TEST_F(DoorLog, ReportsLoseTheirEscapeSequencesAndControlCharacters) {
    start("KESTREL.LOG");
    door_log_report("\x1B[0;1mWarning: not tested with this version of PCBoard!\r\n");
    // This report has no line end, so the next call continues it, and the two calls make one log
    // line.
    door_log_report(" DOS error [ACCESS DENIED] on file [");
    door_log_report("X.DAT] during [OPEN]\r\n\a\a\r\n\x1B[0m");
    door_log_report("Usage:   PROGRAM");  // no line end yet
    const std::string e = door_log_entry();
    EXPECT_THAT(e, HasSubstr("\r\n2024-03-05 12:00:00 node=3 report: Warning: not tested with "
                             "this version of PCBoard!\r\n"));
    EXPECT_THAT(e, HasSubstr(" node=3 report: DOS error [ACCESS DENIED] on file [X.DAT] "
                             "during [OPEN]\r\n"));
    EXPECT_THAT(e, HasSubstr(" node=3 report: Usage:   PROGRAM\r\n"));
    // The bells and the blank line leave nothing.
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 4);
    // The sequences are removed whole, with their digits and the final m, not just the escape
    // character.
    EXPECT_EQ(e.find('\x1B'), std::string::npos);
    EXPECT_EQ(e.find('\a'), std::string::npos);
}

// What the node tool told the sysop before it started the door comes
// along in the environment and is part of the run's entry.
TEST_F(DoorLog, TheStartersNotesAreReports) {
    dos::setenv("KESTREL_NOTES", "kestrel-node: note one\nkestrel-node: note two");
    start("KESTREL.LOG");
    dos::unsetenv("KESTREL_NOTES");
    const std::string e = door_log_entry();
    EXPECT_THAT(e, HasSubstr(" node=3 report: kestrel-node: note one\r\n"));
    EXPECT_THAT(e, HasSubstr(" node=3 report: kestrel-node: note two\r\n"));
}

TEST_F(DoorLog, AFatalOutcomeIsNeverReplaced) {
    start("KESTREL.LOG");
    door_log_outcome("allowance set");
    // A fatal outcome replaces an ordinary one, but the ordinary one after it is ignored. The
    // cause of the stop thus stays in the log even when later steps report their own ending.
    door_log_outcome("fatal: Error: READ FAILURE");
    door_log_outcome("carrier lost");
    EXPECT_THAT(door_log_entry(), HasSubstr("outcome=fatal: Error: READ FAILURE\r\n"));
}

TEST_F(DoorLog, WithoutAnOutcomeTheExitCodeIsTold) {
    start("KESTREL.LOG");
    rt::program.exit_code = 0;
    EXPECT_THAT(door_log_entry(), HasSubstr("outcome=stopped with exit code 0\r\n"));
}

TEST_F(DoorLog, NamesAndOutcomesCannotBreakTheLine) {
    start("KESTREL.LOG");
    door.caller_name = "EVIL\r\nNAME \"X\"";
    door_log_outcome("fatal: a\nb");
    const std::string e = door_log_entry();
    EXPECT_THAT(e, HasSubstr("caller=\"EVIL??NAME 'X'\""));
    EXPECT_THAT(e, HasSubstr("outcome=fatal: a?b\r\n"));
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1);
}

TEST_F(DoorLog, EntriesAreAppendedAndAnExistingLogIsKept) {
    dir.write("KESTREL.LOG", "an older line\r\n");
    start("KESTREL.LOG");
    door_log_outcome("level not found");
    write_door_log();
    write_door_log();  // once per run
    const std::string log = dir.read("KESTREL.LOG");
    EXPECT_EQ(log.substr(0, 15), "an older line\r\n");
    EXPECT_THAT(log, HasSubstr("outcome=level not found\r\n"));
    // Two line ends: the older line and one entry. The second write_door_log added nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    // A second run (another node) adds its own entry.
    start("kestrel.log");
    // start has set the log up anew, so one more write is allowed. The lower-case name reaches the
    // same file, as DOS names ignore case.
    door_log_outcome("carrier lost");
    write_door_log();
    const std::string both = dir.read("KESTREL.LOG");
    EXPECT_EQ(both.substr(0, log.size()), log);
    EXPECT_THAT(both.substr(log.size()), HasSubstr("outcome=carrier lost\r\n"));
}

TEST_F(DoorLog, AMissingLogIsCreated) {
    start("NEW.LOG");
    door_log_outcome("allowance set");
    write_door_log();
    EXPECT_THAT(dir.read("NEW.LOG"), HasSubstr("outcome=allowance set\r\n"));
    // Creating the log is a normal case, so the missing file must not show up as a DOS error.
    EXPECT_EQ(trace.text, "");
}

// A name that can never take an entry is said once at the start, and costs
// no retries at the end.
TEST_F(DoorLog, ADirectoryOrAReadOnlyFileIsNoLog) {
    dir.mkdir("LOGS");
    dir.write("RO.LOG", "old\r\n");
    std::filesystem::permissions(dir.file("RO.LOG"), std::filesystem::perms::owner_read);
    for (const char* name : {"LOGS", "RO.LOG"}) {
        SCOPED_TRACE(name);
        trace.text.clear();
        const rt::exit_routine before = rt::program.exit_proc;
        start(name);
        EXPECT_FALSE(door_log_on());
        EXPECT_EQ(rt::program.exit_proc, before);
        EXPECT_THAT(trace.text, HasSubstr(std::string("KESTREL_LOG=") + name));
        EXPECT_THAT(trace.text, HasSubstr(": no door log"));
        write_door_log();
    }
    EXPECT_EQ(dir.read("RO.LOG"), "old\r\n");
}

TEST_F(DoorLog, TheExitChainWritesIt) {
    start("EXIT.LOG");
    EXPECT_NE(rt::program.exit_proc, saved_exit);
    // What the exit chain does at the process end: the routine leaves the
    // chain as it found it and writes.
    const rt::exit_routine writer = rt::program.exit_proc;
    rt::program.exit_proc = nullptr;
    writer();
    EXPECT_EQ(rt::program.exit_proc, saved_exit);
    EXPECT_THAT(dir.read("EXIT.LOG"), HasSubstr("node=3 caller=\"JOHN DOE\""));
}

// A host path is the host's, whatever the current drive: through the drive
// mounted on its directory, else through C:, the host's root.
TEST_F(DoorLog, AHostPathIsTakenFromTheHostsRoot) {
    dir.mkdir("logs");
    dos::setenv("KESTREL_DRIVE_Q", dir.path() + "/logs/");
    start(dir.path() + "/logs/HOST.LOG");
    write_door_log();
    EXPECT_TRUE(dir.exists("logs/HOST.LOG"));
    // With the Q mount gone, the second path has to go through C:, which stands for the host's
    // root once KESTREL_DRIVE_C is unset.
    dos::unsetenv("KESTREL_DRIVE_Q");
    dos::unsetenv("KESTREL_DRIVE_C");
    start(dir.path() + "/ROOT.LOG");
    write_door_log();
    EXPECT_TRUE(dir.exists("ROOT.LOG"));
}

}  // namespace
