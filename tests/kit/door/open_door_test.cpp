// open_door: the usage lines of a bad command line, LOCAL as the last
// argument, the LOCAL set-up, the remote loads, the serial-driver choice and
// the debug log's first line.
#include "kit/door/open_door.h"
#include "kit/door/kit_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/door/door_node.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/readbas.h"
#include "platform/dos/dos_names.h"

namespace {

using doortest::door_node;
using test::le16_at;

// Runs open_door, and the driver choice select_comm_driver, against files written into a test
// directory, then checks the global door state, the raw record bytes and the log files. A run
// needs the node's files and the clock in place first, then set_args, kit_init and open_door in
// that order, because open_door works on the arguments and start values the other two leave. Runs
// that must end the program are made as death tests, in a child process. The record is compared as
// bytes, so that field offsets are tested as well as values.
std::string record_bytes() {
    return std::string(reinterpret_cast<const char*>(&pcbsys.pcbsys_rec), sizeof pcbsys.pcbsys_rec);
}

class OpenDoor : public door_node {
  protected:
    // Drops open_door's result. A test that needs the result, or that expects the program to end,
    // makes the three calls itself.
    void open_with(const std::vector<std::string>& args) {
        set_args(args);
        kit_init();
        open_door();
    }
};

TEST_F(OpenDoor, FewerThanTwoArgumentsShowTheUsageAndEndTheRun) {
    const std::vector<std::vector<std::string>> command_lines = {{}, {"KESTREL.CNF"}};
    for (const auto& args : command_lines) {
        SCOPED_TRACE(args.size());
        // Empties the log before each pass, so that the second command line cannot pass on the
        // entry the first one wrote.
        dir.write("$door.err", "");
        set_args(args);
        kit_init();
        // The exit happens in a child process, so the test goes on and can read the log, which
        // survives on disk; changes to variables in the child do not come back. The text is a
        // regular expression: the brackets are escaped, and four backslashes in the source match a
        // single one.
        EXPECT_EXIT(open_door(), testing::ExitedWithCode(99),
                    "\r\nUsage:   PROGRAM CONFIG_FILE SYSTEM_DIR \\[LOCAL\\]\r\n"
                    "Example: osprey osprey.cnf c:\\\\pcb2 LOCAL\r\n"
                    ".*Error:  Invalid command parameters");
        // The fatal error carries the kit's name, not the program's.
        const std::string log = dir.read("$door.err");
        EXPECT_NE(log.find(" in Osprey 3.40 of 04-01-91\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("\r\n Error:  Invalid command parameters\r\n"), std::string::npos)
            << log;
    }
}

// kit_init has already taken the first character of the third argument as the run mode. A match on
// LOCAL in last place replaces it with 'K', even after "XG"; in any other place, case or spelling
// the 'L' or 'l' stays and the run is remote.
TEST_F(OpenDoor, LocalIsRecognisedAsTheLastArgumentOnly) {
    make_node();
    struct row {
        std::vector<std::string> args;
        bool local;
        char mode;
        const char* caller;
    };
    const row rows[] = {
        {{"NONE", "NODE", "LOCAL"}, true, 'K', ""},
        {{"NONE", "NODE", "XG", "LOCAL"}, true, 'K', ""},
        {{"NONE", "NODE", "LOCAL", "X"}, false, 'L', "JOHN DOE"},
        {{"NONE", "NODE", "local"}, false, 'l', "JOHN DOE"},
        {{"NONE", "NODE", "LOCALX"}, false, 'L', "JOHN DOE"},
        {{"NONE", "NODE"}, false, '-', "JOHN DOE"},
    };
    for (const row& r : rows) {
        std::string shown;
        for (const std::string& a : r.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        open_with(r.args);
        EXPECT_EQ(door.local_arg, r.local);
        EXPECT_EQ(door.run_mode, r.mode);
        // A remote run reads PCBOARD.SYS and the caller's record 2; a LOCAL
        // run record 1 and no PCBOARD.SYS, so the caller has no name.
        EXPECT_EQ(door.caller_name, r.caller);
        EXPECT_EQ(pcbsys.pcbsys_rec.ps_user_record.get(), r.local ? 1 : 2);
    }
}

TEST_F(OpenDoor, LocalRunSetsUpTheSysopAtTheConsole) {
    make_node();
    // A LOCAL run never reads PCBOARD.SYS: one without a caller is no error.
    std::string logged_out = doortest::pcboard_sys_bytes();
    test::put(logged_out, test::pcbsys_at::full_name, " ");
    dir.write("NODE/PCBOARD.SYS", logged_out);
    // The 45 seconds must not count: the logon time below is "13:07", or minute 787 of the day.
    clock.set(1991, 6, 25, 13, 7, 45);

    open_with({"KESTREL.CNF", "NODE", "LOCAL"});

    EXPECT_EQ(door.run_mode, 'K');
    EXPECT_TRUE(door.local_mode);
    EXPECT_EQ(door.caller_speed, "Local");
    EXPECT_EQ(door.caller_first_name, "SYSOP");
    // The sysop gets a first name only. The full name stays empty here, and stays the spaces from
    // kit_init in the record.
    EXPECT_EQ(door.caller_name, "");
    EXPECT_FALSE(output.ansi_mode);
    EXPECT_EQ(door.start_dir, dos::current_directory());
    EXPECT_EQ(door.home_dir, door.start_dir);

    const std::string rec = record_bytes();
    EXPECT_EQ(rec.substr(0, 2), "-1");  // display, from kit_init
    EXPECT_EQ(rec.substr(6, 2), "-1");  // alarm
    EXPECT_EQ(rec[11], 'N');            // graphics
    EXPECT_EQ(rec.substr(13, 5), "19200");
    EXPECT_EQ(rec.substr(18, 5), "Local");
    namespace at = test::pcbsys_at;
    EXPECT_EQ(le16_at(rec, at::user_record), 1);
    EXPECT_EQ(le16_at(rec, at::logon_minute), 13 * 60 + 7);
    // A zero that has to be written: kit_init fills the record with spaces, and two of them would
    // read as 0x2020, which is 8224 minutes. The conference byte and the other minute fields
    // checked for zero below depend on this too.
    EXPECT_EQ(le16_at(rec, at::extra_minutes), 0);
    EXPECT_EQ(rec.substr(at::logon_time, 5), "13:07");
    EXPECT_EQ(le16_at(rec, at::time_allowed), 120);
    EXPECT_EQ(rec[at::exit_conference], '\0');
    EXPECT_EQ(le16_at(rec, at::conf_minutes), 0);
    EXPECT_EQ(le16_at(rec, at::credit_minutes), 0);
    EXPECT_EQ(rec.substr(at::full_name, 25), std::string(25, ' '));

    // Record 1 of the USERS file must be loaded whole. kit_init leaves this record zeroed, so a
    // skipped read would show.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&user.user_rec), 400),
              doortest::user_record_bytes(1, "910101", 0));
}

TEST_F(OpenDoor, LocalGraphicsSwitchGivesTheSysopAnsi) {
    // Entry 5 overrides the node's default configuration, with which the run above gets no ANSI
    // and 'N' as its graphics letter.
    make_node({{5, "Y"}});
    open_with({"KESTREL.CNF", "NODE", "LOCAL"});
    EXPECT_TRUE(output.ansi_mode);
    EXPECT_EQ(pcbsys.pcbsys_rec.ps_graphics, 'Y');
}

TEST_F(OpenDoor, RemoteRunLoadsTheCallersFiles) {
    make_node();
    open_with({"NONE", "NODE"});
    EXPECT_FALSE(door.local_arg);
    // kit_init sets local_mode to true, so false here proves that loading the caller's files
    // changed it.
    EXPECT_FALSE(door.local_mode);
    EXPECT_EQ(door.caller_speed, "2400");
    EXPECT_EQ(door.caller_first_name, "JOHN");
    EXPECT_EQ(door.caller_name, "JOHN DOE");
    EXPECT_EQ(door.start_dir, dos::current_directory());
    EXPECT_EQ(door.home_dir, door.start_dir);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&user.user_rec), 400),
              doortest::user_record_bytes(2, "910620", 30));
}

TEST_F(OpenDoor, DebugLogStartsWithTheDateTimeSpeedAndCaller) {
    make_node();
    clock.set(1991, 6, 25, 9, 5, 0);
    dos::setenv("OSPDEBUG", "ON");
    // Must come after the variable is set and before open_door, which decides whether to open the
    // log. kit_init, called in between, clears debug_log_on but does not undo the switch.
    init_debug_switch();
    open_with({"NONE", "NODE"});
    EXPECT_TRUE(diag.debug_log_on);
    // Closed before reading, so that buffered lines are in the file.
    close_debug_log();
    dos::unsetenv("OSPDEBUG");
    const std::string log = dir.read("DEBUG.OUT");
    EXPECT_NE(log.find("06-25-91 09:05 (2400) JOHN DOE\r\n"), std::string::npos) << log;
}

TEST_F(OpenDoor, NoDebugLogWithoutTheSwitch) {
    make_node();
    // Reads the switch again with the variable unset, because debug_mode may still be on from an
    // earlier test in the same process.
    init_debug_switch();
    open_with({"NONE", "NODE"});
    EXPECT_FALSE(diag.debug_log_on);
    EXPECT_FALSE(dir.exists("DEBUG.OUT"));
}

TEST_F(OpenDoor, ReturnsWhetherTheEventLimitsTheCall) {
    struct row {
        const char* active;
        const char* at;
        bool limits;
    };
    // LOCAL: 120 minutes from 13:07.
    const row rows[] = {{"", "13:30", false}, {"Y", "13:30", true}, {"Y", "16:00", false}};
    // 120 minutes from 13:07 end at 15:07. An active event at 13:30 falls inside the call and
    // limits it, one at 16:00 comes too late, and an inactive one at 13:30 is ignored.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.active) + " " + r.at);
        make_node({{112, r.active}, {113, r.at}, {114, "0"}});
        clock.set(1991, 6, 25, 13, 7, 0);
        set_args({"KESTREL.CNF", "NODE", "LOCAL"});
        kit_init();
        EXPECT_EQ(open_door(), r.limits);
    }
}

class SelectCommDriver : public door_node {};

TEST_F(SelectCommDriver, FirstLineOfTheConfigurationChoosesTheDriver) {
    struct row {
        const char* first_line;
        bool local;
        bool bios;
    };
    const row rows[] = {
        {"Interrupt driver\r\n", false, false},
        {"interrupt driver\r\n", false, false},  // upper-cased first
        {"H\r\n", false, false},
        {"hayes\r\n", false, false},
        {"BIOS\r\n", false, true},
        {" I\r\n", false, true},
        {"\r\nI\r\n", false, true},
        {"", false, true},
        // A caller at the console needs no UART.
        {"I\r\n", true, true},
        {"h\r\n", true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.first_line)) +
                     (r.local ? " local" : " remote"));
        dir.write("DOOR.CNF", std::string(r.first_line) + "rest of the file\r\n");
        door.config_path = "DOOR.CNF";
        door.local_mode = r.local;
        // Starts from the opposite of the expected value, so the driver must be set in both
        // directions, including back to BIOS.
        door.bios_serial = !r.bios;
        readbas.last_open_ok = false;
        door.start_dir = "";
        select_comm_driver();
        EXPECT_EQ(door.bios_serial, r.bios);
        // True for the local rows as well: the configuration is opened even when the caller at the
        // console settles the driver.
        EXPECT_TRUE(readbas.last_open_ok);
        EXPECT_EQ(door.start_dir, dos::current_directory());
    }
}

TEST_F(SelectCommDriver, NoneKeepsTheBiosDriverWithoutOpeningAFile) {
    door.config_path = "NONE";
    door.local_mode = false;
    // Starts as false, so the check shows that BIOS is actively chosen for "NONE" and not merely
    // left over.
    door.bios_serial = false;
    readbas.last_open_ok = false;
    select_comm_driver();
    EXPECT_TRUE(door.bios_serial);
    // Still the value set above, which shows that no file of that name was opened.
    EXPECT_FALSE(readbas.last_open_ok);
    EXPECT_EQ(door.start_dir, dos::current_directory());
}

TEST_F(SelectCommDriver, MissingConfigurationIsFatal) {
    door.config_path = "MISSING.CNF";
    door.local_mode = false;
    // Runs in a child process, so the fatal exit does not end the test. The log entry is read
    // afterwards from the shared directory and carries a number that the pattern here leaves out.
    EXPECT_EXIT(select_comm_driver(), testing::ExitedWithCode(99), "Can't open: MISSING.CNF");
    const std::string log = dir.read("$door.err");
    EXPECT_NE(log.find(" Error: [10,000] Can't open: MISSING.CNF\r\n"), std::string::npos) << log;
}

}  // namespace
