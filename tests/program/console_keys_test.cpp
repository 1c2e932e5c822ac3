// The sysop's keys and the status area on a real terminal: the door runs in
// a tmux session of 80 x 25 (its local screen is that terminal) with its
// caller on a TCP connection the test accepts; the caller stops at the More
// prompt while the test types the sysop's keys with send-keys and reads the
// status rows back with capture-pane. What the keys changed reaches PCBoard
// in PCBOARD.SYS as the door writes it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program/console_call.h"
#include "program/node_files.h"
#include "program/run_door.h"
#include "support/tmux_session.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;

namespace ps = test::pcbsys_at;
namespace ur = test::user_rec_at;

// The caller the status rows show: the test node's caller with a city,
// phones, counters and comments of its own.
std::string status_caller() {
    std::string rec = program::user_record_bytes(22, 0);
    test::put_status_caller(rec);
    test::put(rec, ur::expert, "N");
    test::put8(rec, ur::page_length, 23);
    return rec;
}

using program::tcp_caller;

// Row n (1-based) of the pane, trailing blanks dropped.
std::string pane_row(const std::string& pane, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n && start != std::string::npos; ++i) {
        start = pane.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    std::string row = pane.substr(start, pane.find('\n', start) - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::string to_column(std::string text, int c) {
    text.resize(static_cast<std::size_t>(c - 1), ' ');
    return text;
}

TEST(ConsoleKeys, TheStatusViewsAndTheKeysOnARealTerminal) {
    if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    temp_node node;
    // A network node 2 with a macro on Shift-F3; the caller has 3 minutes
    // left (8 from 10:00, at 10:05) and a page of 23 lines.
    node.make_node({{52, "COM1"}, {90, "-1"}, {91, "2"}, {99, "N"}});
    std::string sys = test::pcboard_sys_bytes();
    test::put16(sys, ps::time_allowed, 8);
    node.write_node("PCBOARD.SYS", sys);
    node.write_node("USERS", program::user_record_bytes(11, 3) + status_caller() +
                                 program::user_record_bytes(33, 5));
    std::string news;
    for (int i = 1; i <= 60; ++i) news += "LINE " + std::to_string(100 + i) + "\r\n";
    node.write_node("NEWS", news);
    node.write_node("RATIO.CFG", "HAYES\r\nKestrel console test\r\n0\r\n" + node.dos_name("NEWS") +
                                     "\r\n\r\n\r\n20 4 0 0 9000000\r\n");

    tcp_caller caller;
    ASSERT_NE(caller.port(), 0);
    program::door_run run = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    run.cwd = node.root();
    run.env["KESTREL_COM1"] = "tcp:127.0.0.1:" + std::to_string(caller.port()) + ",raw";
    run.env["KESTREL_CLOCK"] = "1991-04-01 10:05:00";
    const std::string exit_file = node.root_file("exit-code");
    test::tmux_session tmux("keys");
    // The terminal goes when the door ends.
    ASSERT_TRUE(tmux.start(program::door_on_terminal(run, exit_file, 0)));

    ASSERT_TRUE(caller.wait_for("More:")) << caller.received << tmux.capture();
    // The status area was drawn as the door opened (under the kit's name);
    // the wait redraws it two seconds in, with the door's own name.
    ASSERT_TRUE(tmux.wait_for("KESTREL 10:00", 30)) << tmux.capture();

    // The caller view: node prefix, speed with E, name, city, door name,
    // logon time, sysop flag, clock; the counters, switches and activity.
    std::string pane = tmux.capture();
    EXPECT_EQ(pane_row(pane, 24),
              to_column("2 (2400E) JOHN DOE - SPRINGFIELD, IL", 60) + "KESTREL 10:00 10:05")
        << pane;
    EXPECT_EQ(
        pane_row(pane, 25),
        to_column(" (06-20-91)  #On=12  Sec0=20  Up=4/100k  Dn=13/200k  ()", 66) + "0 (Home)=Help")
        << pane;

    tmux.keys("Home");
    ASSERT_TRUE(tmux.wait_for("F10=Chat")) << tmux.capture();
    pane = tmux.capture();
    EXPECT_EQ(pane_row(pane, 24),
              "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ↑↓=+/-5min  v3.4");
    EXPECT_EQ(pane_row(pane, 25),
              "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat");

    // The areas: this door knows conference 0 only, so PgUp stays on the
    // first page; no conference table, no joined marks.
    for (int i = 0; i < 2; ++i) {
        tmux.keys("PPage");
        ASSERT_TRUE(tmux.wait_for("Areas:")) << tmux.capture();
        pane = tmux.capture();
        EXPECT_EQ(pane_row(pane, 24), "2       M");
        EXPECT_EQ(pane_row(pane, 25), " Areas:");
    }

    tmux.keys("NPage");
    ASSERT_TRUE(tmux.wait_for("E/D:")) << tmux.capture();
    pane = tmux.capture();
    EXPECT_EQ(pane_row(pane, 24), "2  217-555-0142  /  217-555-0198   E/D: 911231");
    EXPECT_EQ(pane_row(pane, 25), "  C1: LIKES THE FILE AREAS             C2: CALLS LATE");

    // The switches, the sysop flag and the time.
    for (const char* key : {"F3", "F4", "F7", "M-n", "M-x", "Down", "Up"}) {
        tmux.keys(key);
        // One key at a time, as a sysop types them.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(tmux.wait_for("(PBA)")) << tmux.capture();
    pane = tmux.capture();
    EXPECT_EQ(pane_row(pane, 24).substr(59), "KESTREL 10:00X10:05") << pane;
    tmux.keys("F9");
    // Shift-F3 types its macro as the caller's answer: N stops the file.
    tmux.keys("S-F3");
    caller.read_to_end();
    ASSERT_TRUE(tmux.wait_until_gone()) << tmux.capture();

    std::ifstream code_file(exit_file);
    int code = -1;
    code_file >> code;
    EXPECT_EQ(code, 0);
    EXPECT_THAT(caller.received, HasSubstr("LINE 121"));
    EXPECT_THAT(caller.received, Not(HasSubstr("LINE 122")));
    const std::string after = node.read_node("PCBOARD.SYS");
    EXPECT_EQ(after.substr(0, 2), " 0") << "F9: the local display off";
    EXPECT_EQ(after.substr(ps::printer, 2), "-1");
    EXPECT_EQ(after.substr(ps::page_bell, 2), "-1");
    EXPECT_EQ(after.substr(ps::alarm, 2), "-1");
    EXPECT_EQ(after[ps::sysop_flag], 'X');
    // Down with 3 minutes left took 1, Up gave 5: 3 - 1 + 5.
    EXPECT_EQ(test::le16_signed_at(after, ps::credit_minutes), 4);
    EXPECT_EQ(test::le16_signed_at(after, ps::minutes_left), 7);
}

}  // namespace
