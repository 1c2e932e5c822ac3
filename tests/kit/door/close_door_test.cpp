// The error trap, close_door's way back to PCBoard in LOCAL and remote runs,
// and the logoff of a call that ended inside the door.
#include "kit/door/close_door.h"
#include "kit/door/kit_init.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/door/door_node.h"
#include "kit/door/door_state.h"
#include "kit/door/open_door.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/system.h"

namespace {

using doortest::door_node;
using test::le16_at;
using test::put;

const std::string stars(62, '*');

// One caller-log entry as PCBoard keeps them: 62 characters and CR LF.
std::string entry(const std::string& text) {
    std::string e = text.substr(0, 62);
    e.resize(62, ' ');
    return e + "\r\n";
}

// ---- the error trap ----

class ErrorTrap : public door_node {};

void marker_routine() {}

TEST_F(ErrorTrap, InstallTurnsCtrlBreakOffAndTakesTheHeadOfTheExitChain) {
    const cpu::vector critical_at_start = dos::get_vector(0x24);
    dos::set_break_check(true);
    dos::set_vector(0x24, &marker_routine);
    rt::program.exit_proc = &marker_routine;

    install_error_trap();

    EXPECT_FALSE(dos::get_break_check());
    cpu::vector ctrl_break = dos::get_vector(0x23);
    ASSERT_NE(ctrl_break, nullptr);
    ctrl_break();  // does nothing, and above all does not end the door
    EXPECT_EQ(dos::get_vector(0x24), critical_at_start);
    EXPECT_EQ(rt::program.exit_proc, &runtime_error_trap);

    // A second installation keeps one trap in the chain.
    install_error_trap();
    EXPECT_EQ(rt::program.exit_proc, &runtime_error_trap);
    // A normal end: the trap puts the previous head back and does nothing.
    rt::program.exit_proc = nullptr;
    rt::program.exit_proc = &runtime_error_trap;
    runtime_error_trap();
    EXPECT_EQ(rt::program.exit_proc, &marker_routine);
    rt::program.exit_proc = nullptr;
}

// Runs after the trap (it was the head before it): writes the error address
// it sees, so the test can tell that the trap cleared it.
void record_error_addr() {
    std::FILE* f = std::fopen("after_trap.txt", "wb");
    if (f == nullptr) return;
    std::fprintf(f, "%08X", static_cast<unsigned>(rt::program.error_addr));
    std::fclose(f);
}

TEST_F(ErrorTrap, RunTimeErrorBecomesTheDoorsFatalError) {
    struct row {
        int code;
        std::uint32_t address;
        const char* text;
    };
    const row rows[] = {
        {106, 0x1234ABCD, "Runtime error: 106 PC=1234:ABCD"},
        {2, 0x00010020, "Runtime error: 2 PC=0001:0020"},
        {200, 0xF000000F, "Runtime error: 200 PC=F000:000F"},
        // The code is shown as a signed 16-bit number.
        {65535, 0x10000000, "Runtime error: -1 PC=1000:0000"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        std::filesystem::remove(dir.file("$door.err"));
        std::filesystem::remove(dir.file("after_trap.txt"));
        door.door_name = "KESTREL";
        door.kit_version = "3.40 of 04-01-91";
        rt::program.exit_proc = &record_error_addr;
        install_error_trap();
        EXPECT_EXIT(rt::run_error_at(r.code, r.address), testing::ExitedWithCode(99), r.text);
        rt::program.exit_proc = nullptr;

        const std::string log = dir.read("$door.err");
        EXPECT_NE(log.find(" in KESTREL 3.40 of 04-01-91\r\n " + std::string(r.text) + "\r\n"),
                  std::string::npos)
            << log;
        // The trap cleared the address before the rest of the chain ran, so
        // the run-time adds no message of its own.
        EXPECT_EQ(dir.read("after_trap.txt"), "00000000");
    }
}

TEST_F(ErrorTrap, RunErrorFromTheKitNamesItsAddress) {
    install_error_trap();
    EXPECT_EXIT(rt::run_error(106), testing::ExitedWithCode(99),
                "Runtime error: 106 PC=[0-9A-F]{4}:[0-9A-F]{4}");
    rt::program.exit_proc = nullptr;
}

TEST_F(ErrorTrap, NormalEndPassesThrough) {
    install_error_trap();
    EXPECT_EXIT(rt::halt(0), testing::ExitedWithCode(0), "");
    rt::program.exit_proc = nullptr;
    EXPECT_FALSE(dir.exists("$door.err"));
}

// ---- close_door ----

class CloseDoor : public door_node {
  protected:
    void open_with(const std::vector<std::string>& args) {
        set_args(args);
        kit_init();
        open_door();
    }
    std::string users_record(int n) const {
        return dir.read("NODE/USERS").substr(static_cast<std::size_t>(n - 1) * 400, 400);
    }
};

TEST_F(CloseDoor, LocalRunWritesRecordOneBackAndNothingElse) {
    make_node();
    dos::setenv("OSPDEBUG", "ON");
    init_debug_switch();
    open_with({"KESTREL.CNF", "NODE", "LOCAL"});
    ASSERT_TRUE(diag.debug_log_on);
    user.user_rec.ur_minutes_today.set(77);
    // Even an ended call has no logoff in a LOCAL run.
    input.call_ended = true;

    EXPECT_EXIT(close_door(), testing::ExitedWithCode(0), "");
    dos::unsetenv("OSPDEBUG");

    std::string record_1 = doortest::user_record_bytes(1, "910101", 0);
    test::put16(record_1, test::user_rec_at::minutes_today, 77);
    EXPECT_EQ(users_record(1), record_1);
    EXPECT_EQ(users_record(2), doortest::user_record_bytes(2, "910620", 30));
    EXPECT_EQ(dir.read("NODE/PCBOARD.SYS"), doortest::pcboard_sys_bytes());
    EXPECT_FALSE(dir.exists("NODE/CALLER"));
    EXPECT_FALSE(dir.exists("NODE/ENDPCB"));
    // The debug log was closed, so what it held reached the file.
    EXPECT_NE(dir.read("DEBUG.OUT").find("06-25-91 12:00 (Local) \r\n"), std::string::npos);
}

TEST_F(CloseDoor, RemoteCallThatGoesOnGetsItsFilesBackUnchanged) {
    make_node();
    // Record 2's last conference goes to PCBOARD.SYS at the save.
    std::string users = dir.read("NODE/USERS");
    users[test::user_rec_at::size + test::user_rec_at::last_conf] = 7;
    dir.write("NODE/USERS", users);
    open_with({"NONE", "NODE"});

    EXPECT_EXIT(close_door(), testing::ExitedWithCode(0), "");

    std::string expected = doortest::pcboard_sys_bytes();
    test::put16(expected, test::pcbsys_at::conference, 7);
    EXPECT_EQ(dir.read("NODE/PCBOARD.SYS"), expected);
    EXPECT_EQ(dir.read("NODE/USERS"), users);
    EXPECT_FALSE(dir.exists("NODE/CALLER"));
}

TEST_F(CloseDoor, EndedCallIsLoggedOffAndTheCallerAreaBlanked) {
    make_node();
    clock.set(1991, 6, 26, 0, 10, 0);  // logged on at 23:50 the day before
    open_with({"NONE", "NODE"});
    input.call_ended = true;

    EXPECT_EXIT(close_door(), testing::ExitedWithCode(0), "");

    const std::string before = doortest::pcboard_sys_bytes();
    const std::string after = dir.read("NODE/PCBOARD.SYS");
    ASSERT_EQ(after.size(), 144u);
    EXPECT_EQ(after.substr(0, 9), before.substr(0, 9));
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(128, 14), before.substr(128, 14));
    EXPECT_EQ(le16_at(after, test::pcbsys_at::conference), 0);

    std::string record_2 = doortest::user_record_bytes(2, "910626", 11);
    put(record_2, test::user_rec_at::last_time, "23:50");
    EXPECT_EQ(users_record(2), record_2);

    EXPECT_EQ(dir.read("NODE/CALLER"), entry("      Minutes Used: 21") +
                                           entry("06-26-91 (00:10)  JOHN DOE Off Abnormally") +
                                           entry(stars));
    EXPECT_FALSE(dir.exists("NODE/ENDPCB"));
}

TEST_F(CloseDoor, EndedCallVariants) {
    struct row {
        const char* what;
        std::map<int, std::string> dat;
        std::vector<std::string> args;
        char sysop_flag;   // in PCBOARD.SYS before the run
        const char* log;   // the caller log's name in NODE
        const char* line;  // the logoff line
        bool event;        // the event's lines follow
        bool endpcb;
        char saved_flag;  // byte 8 of PCBOARD.SYS afterwards
    };
    const row rows[] = {
        {"run mode G",
         {},
         {"NONE", "NODE", "G"},
         ' ',
         "CALLER",
         "06-26-91 (00:10)  JOHN DOE Off Automatically",
         false,
         false,
         ' '},
        {"network node 3",
         {{90, "Y"}, {91, "3"}},
         {"NONE", "NODE"},
         ' ',
         "CALLER3",
         "06-26-91 (00:10) (3) JOHN DOE Off Abnormally",
         false,
         false,
         ' '},
        {"sysop flag X",
         {},
         {"NONE", "NODE"},
         'X',
         "CALLER",
         "06-26-91 (00:10)  JOHN DOE Off Abnormally",
         false,
         true,
         'X'},
        {"exit after each call",
         {{78, "Y"}},
         {"NONE", "NODE"},
         ' ',
         "CALLER",
         "06-26-91 (00:10)  JOHN DOE Off Abnormally",
         false,
         false,
         'X'},
        {"exit after each call, flag N",
         {{78, "Y"}},
         {"NONE", "NODE"},
         'N',
         "CALLER",
         "06-26-91 (00:10)  JOHN DOE Off Abnormally",
         false,
         false,
         'N'},
        {"event due",
         {{112, "Y"}, {113, "00:05"}, {114, "0"}},
         {"NONE", "NODE"},
         ' ',
         "CALLER",
         "06-26-91 (00:10)  JOHN DOE Off Abnormally",
         true,
         false,
         ' '},
        {"event not yet due",
         {{112, "Y"}, {113, "01:00"}, {114, "10"}},
         {"NONE", "NODE"},
         ' ',
         "CALLER",
         "06-26-91 (00:10)  JOHN DOE Off Abnormally",
         false,
         false,
         ' '},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const char* name : {"NODE/CALLER", "NODE/CALLER3", "NODE/ENDPCB", "NODE/EVENT.BAT"})
            std::filesystem::remove(dir.file(name));
        make_node(r.dat);
        std::string sys = doortest::pcboard_sys_bytes();
        sys[8] = r.sysop_flag;
        dir.write("NODE/PCBOARD.SYS", sys);
        dir.write("NODE/EVENT.SYS", "@ECHO THE EVENT\r\n");
        clock.set(1991, 6, 26, 0, 10, 0);
        open_with(r.args);
        input.call_ended = true;

        EXPECT_EXIT(close_door(), testing::ExitedWithCode(0), "");

        std::string expected = entry("      Minutes Used: 21") + entry(r.line) + entry(stars);
        if (r.event) expected += entry("      Scheduled Event ran at 00:10") + entry(stars);
        EXPECT_EQ(dir.read(std::string("NODE/") + r.log), expected);
        EXPECT_EQ(dir.exists("NODE/EVENT.BAT"), r.event);
        EXPECT_EQ(dir.exists("NODE/EVENT.SYS"), !r.event);
        if (r.event) {
            EXPECT_EQ(dir.read("NODE/EVENT.BAT"), "@ECHO THE EVENT\r\n");
        }
        EXPECT_EQ(dir.exists("NODE/ENDPCB"), r.endpcb);
        if (r.endpcb) {
            EXPECT_EQ(dir.read("NODE/ENDPCB"), "");
        }
        EXPECT_EQ(dir.read("NODE/PCBOARD.SYS").at(8), r.saved_flag);
    }
}

// ---- log_off_caller ----

class LogOffCaller : public door_node {};

TEST_F(LogOffCaller, MinutesOfTheCallAndOfToday) {
    struct row {
        const char* what;
        std::int16_t logon_minute;
        int hour, minute;  // now, on 06-26-91
        const char* last_date;
        std::int16_t minutes_before;
        std::int16_t credit;
        const char* used;  // Minutes Used
        std::int16_t today;
    };
    const row rows[] = {
        // 23:50 to 00:10: 21 minutes in all, 11 of them today.
        {"across midnight, first call today", 1430, 0, 10, "910625", 30, 0, "21", 11},
        {"across midnight, called before today", 1430, 0, 10, "910626", 30, 2, "21", 39},
        {"the same minute", 720, 12, 0, "910626", 5, 0, "1", 6},
        {"an hour and a half", 600, 11, 30, "910101", 0, 0, "91", 91},
        // Credit minutes come off today's total, below zero if need be.
        {"credit larger than the call", 600, 10, 4, "910626", 0, 10, "5", -5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove(dir.file("NODE/CALLER"));
        make_node();
        clock.set(1991, 6, 26, r.hour, r.minute, 30);
        set_args({"NONE", "NODE"});
        kit_init();
        open_door();
        pcbsys.pcbsys_rec.ps_logon_minute.set(r.logon_minute);
        pcbsys.pcbsys_rec.ps_credit_minutes.set(r.credit);
        set_field(user.user_rec.ur_last_date, r.last_date);
        user.user_rec.ur_minutes_today.set(r.minutes_before);
        input.call_ended = true;

        log_off_caller();

        EXPECT_EQ(field_text(user.user_rec.ur_last_date), "910626");
        EXPECT_EQ(field_text(user.user_rec.ur_last_time), "23:50");
        EXPECT_EQ(user.user_rec.ur_minutes_today.get(), r.today);
        // -10000, so nothing pauses any more; the three lines of the Minutes
        // Used report count up from there.
        EXPECT_EQ(output.line_count, -10000 + 3);
        EXPECT_EQ(carrier_watch.logoff_state, -77);
        EXPECT_FALSE(door_exit.event_ran);
        EXPECT_EQ(dir.read("NODE/CALLER").substr(0, 64),
                  entry(std::string("      Minutes Used: ") + r.used));
    }
}

}  // namespace
