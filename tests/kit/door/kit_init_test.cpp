// kit_init's start values, the command-line rules, the environment table and
// the debug switch.
#include "kit/door/kit_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/door/close_door.h"
#include "kit/door/door_node.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/serial/com_port.h"
#include "kit/support/clocks.h"
#include "kit/support/dos_layer.h"
#include "kit/support/readbas.h"
#include "kit/support/recfile.h"
#include "platform/dos/dos_system.h"

namespace {

using doortest::door_node;

// Checks what kit_init leaves behind: start values, the parsed command line, the joined file names
// and the settings taken from the environment. The state under test is global and outlives a call,
// so the tests dirty it first or run kit_init repeatedly with different input, and a value that
// was not set again shows. The order is fixed: environment and set_args first, then kit_init, then
// the checks. The debug switch has its own entry point, init_debug_switch, and is tested without
// kit_init.
class KitInit : public door_node {};

TEST_F(KitInit, SetsEveryStartValueWhateverTheDoorHeldBefore) {
    // A door that has run: every value differs from its start value.
    door.door_name = "KESTREL";
    door.kit_version = "old";
    door.run_mode = 'G';
    door.no_pause = true;
    door.local_arg = true;
    door.local_mode = false;
    // Local mode and the BIOS driver start as true, so the dirty value here is false. Writing true
    // would let the check pass even if kit_init skipped the field.
    door.bios_serial = false;
    diag.debug_log_on = true;
    door.start_dir = "C:\\PCB";
    door.home_dir = "C:\\PCB";
    door.caller_speed = "2400";
    door.caller_name = "JOHN DOE";
    door.caller_first_name = "JOHN";
    door.caller_language = ".SPA";
    door.security_level = 20;
    // Filling both records with 'x' exposes bytes that kit_init misses, since neither start image
    // compared below contains that letter.
    std::memset(&pcbsys.pcbsys_rec, 'x', sizeof pcbsys.pcbsys_rec);
    std::memset(&user.user_rec, 'x', sizeof user.user_rec);
    cmd.cmd_line = "Q";
    cmd.cmd_word = "Q";
    output.type_ahead = "abc";
    output.line_count = 1000;
    macros.param_3 = "three";
    macros.param_4 = "four";
    work_files.scratch_name = "0.ZIP";
    input.call_ended = true;
    // The start value is -99, not 0, so any other number serves to show that it is set again.
    carrier_watch.logoff_state = -77;
    input.activity_code = 'D';
    door_exit.event_ran = true;

    // Two arguments only: without a third one the run mode must come back as '-' and no_pause as
    // false, which the checks below rely on.
    set_args({"KESTREL.CNF", "C:\\PCB"});
    kit_init();

    EXPECT_EQ(door.door_name, "Harrier");
    EXPECT_EQ(door.kit_version, "3.40 of 04-01-91");
    EXPECT_EQ(door.run_mode, '-');
    EXPECT_FALSE(door.no_pause);
    EXPECT_FALSE(door.local_arg);
    // Until open_door has loaded a caller the door counts as a local one on the BIOS driver. A
    // remote run turns local_mode off later.
    EXPECT_TRUE(door.local_mode);
    EXPECT_TRUE(door.bios_serial);
    EXPECT_FALSE(diag.debug_log_on);
    EXPECT_EQ(door.start_dir, "");
    EXPECT_EQ(door.home_dir, "");
    EXPECT_EQ(door.caller_speed, "");
    EXPECT_EQ(door.caller_name, "");
    EXPECT_EQ(door.caller_first_name, "");
    EXPECT_EQ(door.caller_language, "");
    EXPECT_EQ(door.security_level, 0);
    EXPECT_EQ(cmd.cmd_line, "");
    EXPECT_EQ(cmd.cmd_word, "");
    EXPECT_EQ(output.type_ahead, "");
    EXPECT_EQ(output.line_count, 0);
    EXPECT_EQ(macros.param_3, "");
    EXPECT_EQ(macros.param_4, "");
    EXPECT_EQ(work_files.scratch_name, "");
    EXPECT_FALSE(input.call_ended);
    EXPECT_EQ(carrier_watch.logoff_state, -99);
    EXPECT_EQ(input.activity_code, '0');
    EXPECT_FALSE(door_exit.event_ran);

    // PCBOARD.SYS: spaces, with the console's defaults at their offsets.
    std::string sys(reinterpret_cast<const char*>(&pcbsys.pcbsys_rec), 144);
    // Built as a full image so that stray bytes fail too: "-1" fills offsets 0 to 1, "19200" 13 to
    // 17 and "Local" 18 to 22, and the remaining bytes stay spaces, not zeros.
    std::string expected(144, ' ');
    expected.replace(0, 2, "-1");
    expected.replace(13, 5, "19200");
    expected.replace(18, 5, "Local");
    EXPECT_EQ(sys, expected);
    // The USERS record: 400 zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&user.user_rec), 400),
              std::string(400, '\0'));
}

TEST_F(KitInit, StartsTheBaseUnitsTheSerialDriverAndTheProgramAgainToo) {
    // What a first run leaves in the units below the door state: the DOS
    // layer's last name, error and handle names, a READBAS file's state, the
    // message parameters, the serial driver, the multitasker, the record
    // reader and the input error count.
    dos_open("NODE\\MISSING.DAT", 0);
    // Set by hand because the failed open above yields no handle whose name could be left over.
    dos_io.handle_names[3] = "NODE\\USERS";
    dos_io.write_short = true;
    readbas.readbas_name = "PCBOARD.DAT";
    readbas.readbas_line_number = 180;
    readbas.last_open_ok = true;
    readbas.comment_char = ';';
    macros.param_2 = "two";
    macros.param_5w = 5;
    macros.param_6w = 6;
    macros.param_7l = 7;
    macros.msg_base.last_msg_number = 99;
    serial.com_port = 2;
    serial.ignore_cts = true;
    serial.seven_bit = true;
    serial.tx_paused = true;
    // The start value is 3, not 0, so clearing the unit to zeros would not be enough.
    clocks.multitasker = 1;
    recfiles.recfile_eof = true;
    errors.input_error_count = 3;
    // Static, so that the lambda can count without a capture. It is zeroed separately because a
    // static keeps its count when the test is repeated in one process.
    static int program_resets;
    program_resets = 0;
    set_program_reset([] { ++program_resets; });

    set_args({"KESTREL.CNF", "C:\\PCB"});
    kit_init();
    // Takes the hook out again before the checks, so that kit_init calls in later tests do not run
    // it.
    set_program_reset(nullptr);

    EXPECT_EQ(dos_io.dos_file_name, "");
    EXPECT_EQ(dos_io.dos_last_error, 0);
    EXPECT_EQ(dos_io.handle_names[3], "");
    EXPECT_FALSE(dos_io.write_short);
    EXPECT_EQ(readbas.readbas_name, "");
    EXPECT_EQ(readbas.readbas_line_number, 0);
    EXPECT_FALSE(readbas.last_open_ok);
    EXPECT_EQ(readbas.comment_char, '#');
    EXPECT_EQ(macros.param_2, "");
    EXPECT_EQ(macros.param_5w, 0);
    EXPECT_EQ(macros.param_6w, 0);
    EXPECT_EQ(macros.param_7l, 0);
    EXPECT_EQ(macros.msg_base.last_msg_number, 0);
    EXPECT_EQ(serial.com_port, 0);
    EXPECT_FALSE(serial.ignore_cts);
    EXPECT_FALSE(serial.seven_bit);
    EXPECT_FALSE(serial.tx_paused);
    EXPECT_EQ(clocks.multitasker, 3);
    EXPECT_FALSE(recfiles.recfile_eof);
    EXPECT_EQ(errors.input_error_count, 0);
    // Exactly one call: kit_init must run the program's own reset, and must not run it twice.
    EXPECT_EQ(program_resets, 1);
}

TEST_F(KitInit, CommandLineRules) {
    struct row {
        std::vector<std::string> args;
        std::string config;
        std::string system;
        // The run mode, '-' when there is no third argument. kit_init copies the first character
        // unchanged, so "gG" gives 'g'.
        char mode;
        bool no_pause;
        // The expected joined name. It is upper-cased while system keeps the case it was typed in,
        // hence "c:\pcb" beside "C:\PCB\PCBOARD.SYS".
        std::string pcboard_sys;
    };
    // Cut at 50 it is "C:\" and 47 letters. Joining "\PCBOARD.SYS" and cutting at 50 again leaves
    // no room for the file name, so the last row expects the bare directory as the joined name.
    const std::string long_dir = "C:\\" + std::string(57, 'D');  // 60 characters
    const row rows[] = {
        // The root as PCBoard passes it loses its backslash, which the join
        // puts back.
        {{"KESTREL.CNF", "C:\\"}, "KESTREL.CNF", "C:", '-', false, "C:\\PCBOARD.SYS"},
        // Longer than three: the trailing backslash stays and is not doubled.
        {{"KESTREL.CNF", "C:\\PCB\\"},
         "KESTREL.CNF",
         "C:\\PCB\\",
         '-',
         false,
         "C:\\PCB\\PCBOARD.SYS"},
        // Any three characters lose the last one.
        {{"K", "ABC"}, "K", "AB", '-', false, "AB\\PCBOARD.SYS"},
        {{"k.cnf", "c:\\pcb"}, "k.cnf", "c:\\pcb", '-', false, "C:\\PCB\\PCBOARD.SYS"},
        // The third argument: its first character is the run mode; "xG"
        // (second character an upper-case G, two characters) is no pause.
        {{"K", "C:\\PCB", "LOCAL"}, "K", "C:\\PCB", 'L', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"K", "C:\\PCB", "XG"}, "K", "C:\\PCB", 'X', true, "C:\\PCB\\PCBOARD.SYS"},
        {{"K", "C:\\PCB", "gG"}, "K", "C:\\PCB", 'g', true, "C:\\PCB\\PCBOARD.SYS"},
        {{"K", "C:\\PCB", "Xg"}, "K", "C:\\PCB", 'X', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"K", "C:\\PCB", "G"}, "K", "C:\\PCB", 'G', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"K", "C:\\PCB", "NGG"}, "K", "C:\\PCB", 'N', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"K", "C:\\PCB", "XG", "LOCAL"}, "K", "C:\\PCB", 'X', true, "C:\\PCB\\PCBOARD.SYS"},
        // Missing arguments are empty texts.
        {{}, "", "", '-', false, "\\PCBOARD.SYS"},
        {{"K"}, "K", "", '-', false, "\\PCBOARD.SYS"},
        // Paths are cut at 50 characters, and so is each joined name.
        {{"K", long_dir}, "K", long_dir.substr(0, 50), '-', false, long_dir.substr(0, 50)},
    };
    // The rows share the global state, so each one also tests that the row before leaves nothing
    // behind: the empty command line follows one with mode 'X' and no pause, and must give '-' and
    // false.
    for (const row& r : rows) {
        std::string shown;
        // The brackets keep the argument boundaries visible in a failure message, so two arguments
        // do not look like one.
        for (const std::string& a : r.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        set_args(r.args);
        kit_init();
        EXPECT_EQ(door.config_path, r.config);
        EXPECT_EQ(door.system_dir, r.system);
        EXPECT_EQ(door.run_mode, r.mode);
        EXPECT_EQ(door.no_pause, r.no_pause);
        EXPECT_EQ(door.pcboard_sys_path, r.pcboard_sys);
    }
}

// A lower-case directory shows that the whole joined path is upper-cased, not just the file name.
// $DOOR.LOG is only the default for the transfer log: it holds while DSZLOG is unset or empty.
TEST_F(KitInit, DoorFileNamesAreJoinedToTheSystemDirectoryInUpperCase) {
    set_args({"k.cnf", "c:\\pcb"});
    kit_init();
    EXPECT_EQ(door.door_bat_path, "C:\\PCB\\$DOOR.BAT");
    EXPECT_EQ(door.door_nam_path, "C:\\PCB\\$DOOR.NAM");
    EXPECT_EQ(door.pcboard_sys_path, "C:\\PCB\\PCBOARD.SYS");
    EXPECT_EQ(door.transfer_log_path, "C:\\PCB\\$DOOR.LOG");
}

// Each variable has its own rule for a missing value: a default path, the variable's own name or
// an empty text. A value that is set keeps its case, except for PCB, which is upper-cased.
TEST_F(KitInit, EnvironmentTable) {
    struct row {
        const char* variable;
        const char* value;  // nullptr: unset
        std::string expected;
    };
    // Longer than either limit: DSZLOG is cut at 50 characters, PCB at 128 (3 + 125). It is a
    // named string because the rows hold its c_str() pointer, which must stay valid through the
    // loop.
    const std::string long_value = "C:\\" + std::string(147, 'v');  // 150 characters
    const row rows[] = {
        {"DSZLOG", nullptr, "C:\\PCB\\$DOOR.LOG"},
        {"DSZLOG", "", "C:\\PCB\\$DOOR.LOG"},
        {"DSZLOG", "d:\\dsz.log", "d:\\dsz.log"},
        {"DSZLOG", long_value.c_str(), long_value.substr(0, 50)},
        {"COMSPEC", nullptr, ""},
        {"COMSPEC", "C:\\COMMAND.COM", "C:\\COMMAND.COM"},
        {"EXTUSER", nullptr, "EXTUSER"},
        {"EXTUSER", "", "EXTUSER"},
        {"EXTUSER", "extuser.dat", "extuser.dat"},
        {"CONFINFO", nullptr, "CONFINFO"},
        {"CONFINFO", "c:\\pcb\\cnames", "c:\\pcb\\cnames"},
        {"PCB", nullptr, ""},
        // Letters a to z only are upper-cased; other bytes stay.
        {"PCB", "/bio /x\x84z", "/BIO /X\x84Z"},
        {"PCB", long_value.c_str(), "C:\\" + std::string(125, 'V')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.variable) + "=" + (r.value ? r.value : "(unset)"));
        // Removes a value inherited from the host or another test, so that a nullptr row really
        // runs with the variable unset.
        dos::unsetenv(r.variable);
        if (r.value != nullptr) dos::setenv(r.variable, r.value);
        set_args({"KESTREL.CNF", "C:\\PCB"});
        kit_init();
        const std::string name = r.variable;
        // Picks the field that the variable feeds. PCB is the fallback, so a row for a new
        // variable needs its own branch here or it is compared with pcb_options.
        std::string got = name == "DSZLOG"     ? door.transfer_log_path.str()
                          : name == "COMSPEC"  ? door.comspec_path.str()
                          : name == "EXTUSER"  ? door.extuser_name.str()
                          : name == "CONFINFO" ? door.confinfo_name.str()
                                               : door.pcb_options.str();
        EXPECT_EQ(got, r.expected);
        dos::unsetenv(r.variable);
    }
}

// The comparison is exact: lower case, mixed case and a trailing space all leave the switch off.
TEST_F(KitInit, DebugSwitchIsOnOnlyForExactlyOn) {
    struct row {
        const char* value;  // nullptr: unset
        bool on;
    };
    const row rows[] = {
        {nullptr, false}, {"ON", true}, {"on", false}, {"On", false}, {"ON ", false}, {"1", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(unset)");
        dos::unsetenv("OSPDEBUG");
        if (r.value != nullptr) dos::setenv("OSPDEBUG", r.value);
        // Starts from the opposite of the expected value, so that a call that leaves the flag
        // alone fails in both directions.
        diag.debug_mode = !r.on;
        diag.trace_out = nullptr;
        init_debug_switch();
        EXPECT_EQ(diag.debug_mode, r.on);
        // The trace output is set to standard output even when the switch is off, so it does not
        // depend on debug_mode.
        EXPECT_EQ(diag.trace_out, &rt::std_files.std_output);
    }
    dos::unsetenv("OSPDEBUG");
}

}  // namespace
