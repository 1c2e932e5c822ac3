// The door's start and exit as PCBoard sees them: which of its files the
// door reads and writes back, byte for byte, in LOCAL and remote runs; the
// runs that end on the fatal path with their error-log entries and exit code
// 99; and the USERS.SYS failures that end the run with exit code 0. The
// caller is on no line (PCBOARD.DAT names no COM port).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"

namespace {

using program::dos_view;
using program::temp_node;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view fatal_notice = "Fatal Error!  Returning to system...";
constexpr std::string_view pause_prompt = "(15 second delay) Press (Enter): ";
constexpr std::string_view kit_version = "3.40 of 04-01-91";

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// The local date and time as the error log stamps it: MM-DD-YY HH:MM.
std::string stamp(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min);
    return text;
}

// The two lines of one fatal error in "$door.err", the header stamped at
// some moment between before and after.
void expect_error_log(const std::string& log, std::time_t before, std::time_t after,
                      std::string_view node, std::string_view user, std::string_view door,
                      std::string_view message) {
    const std::string rest = " (" + std::string(node) + ") " + std::string(user) + " in " +
                             std::string(door) + " " + std::string(kit_version) + "\r\n " +
                             std::string(message) + "\r\n";
    bool stamped = false;
    for (std::time_t t = before; t <= after && !stamped; ++t) stamped = log == stamp(t) + rest;
    EXPECT_TRUE(stamped) << "error log:\n"
                         << log << "expected MM-DD-YY HH:MM from " << stamp(before) << " to "
                         << stamp(after) << " followed by:\n"
                         << rest;
}

// The USERS file of make_node: records 1 to 3, the caller's the second.
std::string users_file(std::uint8_t last_conf) {
    return program::user_record_bytes(11, 3) + program::user_record_bytes(22, last_conf) +
           program::user_record_bytes(33, 5);
}

// A caller-log entry: the text cut or padded to 62 characters, then CR LF.
std::string caller_log_entry(std::string text) {
    text.resize(62, ' ');
    return text + "\r\n";
}

// PCBOARD.SYS, the USERS file and USERS.SYS are as the fixtures left them,
// and none of them was written.
void expect_nothing_written_back(const temp_node& node, const std::string& pcboard_sys,
                                 const std::string& users, const std::string& users_sys) {
    EXPECT_EQ(node.read_node("PCBOARD.SYS"), pcboard_sys);
    EXPECT_FALSE(node.written("PCBOARD.SYS"));
    EXPECT_EQ(node.read_node("USERS"), users);
    EXPECT_FALSE(node.written("USERS"));
    EXPECT_EQ(node.read_node("USERS.SYS"), users_sys);
    EXPECT_FALSE(node.written("USERS.SYS"));
}

// The remote caller's PCBOARD.SYS after a normal exit: the fixture with
// ps_conference (142, 16 bits) holding the caller's last-conference byte.
void expect_pcboard_sys_written_back(const temp_node& node, const std::string& fixture,
                                     std::uint8_t last_conf) {
    EXPECT_TRUE(node.written("PCBOARD.SYS"));
    const std::string after = node.read_node("PCBOARD.SYS");
    ASSERT_EQ(after.size(), fixture.size());
    EXPECT_THAT(test::differing_offsets(fixture, after),
                ElementsAre(test::pcbsys_at::conference, test::pcbsys_at::conference + 1));
    EXPECT_EQ(static_cast<std::uint8_t>(after[test::pcbsys_at::conference]), last_conf);
    EXPECT_EQ(after[test::pcbsys_at::conference + 1], '\0');
}

TEST(DoorLife, LocalRunLeavesPcboardSysAloneAndWritesBackUsersRecordOne) {
    struct row {
        const char* name;
        dos_view view;
        bool pcboard_sys_missing;
    };
    // The garbage PCBOARD.SYS would end the run as "Not Logged In" if it
    // were read. SYSTEM_DIR D:\ (three characters) is taken as D:.
    const row rows[] = {
        {"no PCBOARD.SYS, C: host path", dos_view::c_host_path, true},
        {"garbage PCBOARD.SYS, SYSTEM_DIR D:\\", dos_view::d_node, false},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>(r.view));
        node.make_node();
        if (r.pcboard_sys_missing) {
            node.remove_node("PCBOARD.SYS");
        } else {
            node.write_node("PCBOARD.SYS", std::string(37, '\0'));
        }
        runs.push_back(node.run({"KESTREL.CFG", node.system_dir(), "LOCAL"}));
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");

        if (rows[i].pcboard_sys_missing) {
            EXPECT_FALSE(node.node_exists("PCBOARD.SYS"));
        } else {
            EXPECT_EQ(node.read_node("PCBOARD.SYS"), std::string(37, '\0'));
            EXPECT_FALSE(node.written("PCBOARD.SYS"));
        }
        // Record 1 went back where it came from, unchanged; records 2 and 3
        // are untouched.
        EXPECT_TRUE(node.written("USERS"));
        EXPECT_EQ(node.read_node("USERS"), users_file(7));
        // USERS.SYS is read; only a matched level row would write it.
        EXPECT_EQ(node.read_node("USERS.SYS"), program::users_sys_bytes());
        EXPECT_FALSE(node.written("USERS.SYS"));
        EXPECT_THAT(res.err, Not(HasSubstr("USERS.SYS")));
        // A normal exit logs nothing and leaves nothing behind.
        if (rows[i].pcboard_sys_missing) {
            EXPECT_THAT(node.node_listing(), ElementsAre("PCBOARD.DAT", "USERS", "USERS.SYS"));
        } else {
            EXPECT_THAT(node.node_listing(),
                        ElementsAre("PCBOARD.DAT", "PCBOARD.SYS", "USERS", "USERS.SYS"));
        }
    }
}

TEST(DoorLife, LocalGraphicsSwitchOfPcboardDatGivesTheSysopAnsiColours) {
    // Nothing that a LOCAL run shows today carries a colour except the fatal
    // path's message ("in white"), and the debug log receives every byte
    // shown. A USERS file that can be read but not written (the host's
    // /dev/full: reads give zero bytes, writes find the disk full) takes a
    // LOCAL run there after open_door, at the write-back of record 1.
    struct row {
        const char* line_5;
        bool ansi;
    };
    const row rows[] = {{"-1", true}, {" Y", false}};  // a leading blank reads as off
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        node.make_node({{5, r.line_5}, {29, "C:\\dev\\full"}});
        program::door_run run = node.run({"KESTREL.CFG", node.system_dir(), "LOCAL"});
        run.env["OSPDEBUG"] = "ON";
        runs.push_back(run);
    }
    const std::time_t before = std::time(nullptr);
    const std::vector<program::door_result> results = program::run_all(runs);
    const std::time_t after = std::time(nullptr);

    const std::string message = "Error: WRITE FAILURE, FN=C:\\dev\\full ";
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string("PCBOARD.DAT line 5 \"") + rows[i].line_5 + "\"");
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 99) << res.err;

        // Past open_door the door carries its own name.
        const std::string log = node.read_root("$door.err");
        const std::size_t cut = log.find(message);
        ASSERT_NE(cut, std::string::npos) << log;
        const std::size_t end = log.find("\r\n", cut);
        ASSERT_NE(end, std::string::npos) << log;
        expect_error_log(log, before, after, "", "", "KESTREL", log.substr(cut, end - cut));

        const std::string debug = node.read_root("DEBUG.OUT");
        ASSERT_THAT(debug, HasSubstr(message));
        if (rows[i].ansi) {
            EXPECT_THAT(debug, HasSubstr("\x1B[0;1;37m" + message)) << debug;
        } else {
            EXPECT_THAT(debug, Not(HasSubstr("\x1B"))) << debug;
        }
    }
}

TEST(DoorLife, RemoteRunWritesPcboardSysBackByteForByteButItsConference) {
    struct row {
        const char* name;
        dos_view view;
        std::size_t pcboard_sys_size;
        std::uint8_t last_conf;
    };
    // A last conference of 255 puts the number in the record's word, but
    // PCBOARD.SYS takes the byte as it is.
    const row rows[] = {
        {"144 bytes, C: host path", dos_view::c_host_path, 144, 7},
        {"200 bytes, D:\\NODE", dos_view::d_root, 200, 255},
        {"200 bytes, SYSTEM_DIR D:\\", dos_view::d_node, 200, 0},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<std::string> fixtures;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>(r.view));
        node.make_node({}, r.last_conf);
        std::string users = node.read_node("USERS");
        test::put16(users, test::user_rec_at::size + test::user_rec_at::last_conf_word, 0x0102);
        node.write_node("USERS", users);
        std::string sys = test::pcboard_sys_bytes();
        if (r.pcboard_sys_size > sys.size()) {
            sys += test::pattern(r.pcboard_sys_size - sys.size(), 9);
        }
        node.write_node("PCBOARD.SYS", sys);
        fixtures.push_back(sys);
        runs.push_back(node.run({"KESTREL.CFG", node.system_dir()}));
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");

        expect_pcboard_sys_written_back(node, fixtures[i], rows[i].last_conf);
        // The caller's record 2 is written back as read.
        std::string users = users_file(rows[i].last_conf);
        test::put16(users, test::user_rec_at::size + test::user_rec_at::last_conf_word, 0x0102);
        EXPECT_EQ(node.read_node("USERS"), users);
        EXPECT_TRUE(node.written("USERS"));
        EXPECT_EQ(node.read_node("USERS.SYS"), program::users_sys_bytes());
        EXPECT_FALSE(node.written("USERS.SYS"));
        EXPECT_THAT(res.err, Not(HasSubstr("USERS.SYS")));
        // Nothing logged, no file left behind.
        EXPECT_THAT(node.node_listing(),
                    ElementsAre("PCBOARD.DAT", "PCBOARD.SYS", "USERS", "USERS.SYS"));
    }
}

TEST(DoorLife, CallerNotLoggedInEndsTheRunAndDeletesDoorBatInModesDashNAndR) {
    struct row {
        std::vector<std::string> mode_arg;  // the third argument, if any
        std::size_t offset;                 // what makes the caller not logged in
        std::string bytes;
        const char* user_number;  // $6W$: ps_user_record, grouped
        bool door_bat_kept;
    };
    const row rows[] = {
        {{}, test::pcbsys_at::user_record, "-1", "12,589", false},  // bytes 2Dh 31h
        {{"N"}, test::pcbsys_at::user_record, "  ", "8,224", false},
        {{"R"}, test::pcbsys_at::full_name, " ", "2", false},
        {{"G"}, test::pcbsys_at::full_name, "\x01", "2", true},
        // Lower case local is no LOCAL: PCBOARD.SYS is read, run mode 'l'.
        {{"local"}, test::pcbsys_at::user_record, "-1", "12,589", true},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<std::string> fixtures;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        node.make_node();
        node.write_node("$DOOR.BAT", "@ECHO OFF\r\nKESTREL KESTREL.CFG C:\\PCB\r\n");
        std::string sys = test::pcboard_sys_bytes();
        test::put(sys, r.offset, r.bytes);
        node.write_node("PCBOARD.SYS", sys);
        fixtures.push_back(sys);
        std::vector<std::string> args{"KESTREL.CFG", node.system_dir()};
        args.insert(args.end(), r.mode_arg.begin(), r.mode_arg.end());
        runs.push_back(node.run(args));
    }
    const std::time_t before = std::time(nullptr);
    const std::vector<program::door_result> results = program::run_all(runs);
    const std::time_t after = std::time(nullptr);

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE("mode argument \"" + (r.mode_arg.empty() ? "" : r.mode_arg[0]) +
                     "\", user number " + r.user_number);
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 99) << res.err;
        EXPECT_EQ(node.node_exists("$DOOR.BAT"), r.door_bat_kept);

        const std::string message =
            std::string("Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=") +
            r.user_number;
        expect_error_log(node.read_root("$door.err"), before, after, "", "", "Osprey", message);
        EXPECT_THAT(res.err, HasSubstr(message + "\n"));
        EXPECT_THAT(res.err, HasSubstr(pause_prompt));
        // PCBOARD.SYS said nothing yet about a remote caller.
        EXPECT_THAT(res.err, Not(HasSubstr(fatal_notice)));
        expect_nothing_written_back(node, fixtures[i], users_file(7), program::users_sys_bytes());
        EXPECT_FALSE(node.node_exists("CALLER"));
    }
}

TEST(DoorLife, MissingDoorFilesAreFatalWithTheirCodes) {
    struct row {
        dos_view view;
        const char* missing;     // in NODE; none: the configuration file
        const char* config;      // CONFIG_FILE on the command line
        bool network;            // node 3: the caller log is CALLER3
        const char* code;        // "$5W$" of "[$5W$] Can't open: $3$"
        bool name_upper_cased;   // the door built the name (path join)
        const char* caller_log;  // the caller log's file in NODE, or none
        bool remote_caller;      // PCBOARD.SYS had been read: the caller is told
    };
    const row rows[] = {
        {dos_view::c_host_path, "PCBOARD.SYS", "KESTREL.CFG", false, "9,990", true, nullptr, false},
        {dos_view::d_root, "PCBOARD.DAT", "KESTREL.CFG", false, "108", true, nullptr, true},
        {dos_view::c_host_path, "USERS", "KESTREL.CFG", true, "9,999", false, "CALLER3", true},
        {dos_view::d_node, nullptr, "NOSUCH.CFG", false, "10,000", false, "CALLER", true},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>(r.view));
        if (r.network) {
            node.make_node({{90, "-1"}, {91, "3"}});
        } else {
            node.make_node();
        }
        if (r.missing) node.remove_node(r.missing);
        runs.push_back(node.run({r.config, node.system_dir()}));
    }
    const std::time_t before = std::time(nullptr);
    const std::vector<program::door_result> results = program::run_all(runs);
    const std::time_t after = std::time(nullptr);

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(std::string("missing ") + (r.missing ? r.missing : r.config));
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 99) << res.err;

        std::string name = r.missing ? node.dos_name(r.missing) : r.config;
        if (r.name_upper_cased) name = upper(name);
        const std::string message = std::string("Error: [") + r.code + "] Can't open: " + name;
        expect_error_log(node.read_root("$door.err"), before, after, r.network ? "3" : "", "",
                         "Osprey", message);
        EXPECT_THAT(res.err, HasSubstr(message + "\n"));
        EXPECT_THAT(res.err, HasSubstr(pause_prompt));
        if (r.remote_caller) {
            EXPECT_THAT(res.err, HasSubstr(std::string(fatal_notice) + "\n"));
        } else {
            EXPECT_THAT(res.err, Not(HasSubstr(fatal_notice)));
        }
        // The caller log is known only once PCBOARD.DAT has been read.
        for (const char* log : {"CALLER", "CALLER3"}) {
            if (r.caller_log && std::string_view(log) == r.caller_log) {
                EXPECT_EQ(node.read_node(log), caller_log_entry("      " + message)) << log;
            } else {
                EXPECT_FALSE(node.node_exists(log)) << log;
            }
        }

        if (std::string_view(r.missing ? r.missing : "") != "PCBOARD.SYS") {
            EXPECT_EQ(node.read_node("PCBOARD.SYS"), test::pcboard_sys_bytes());
            EXPECT_FALSE(node.written("PCBOARD.SYS"));
        }
        EXPECT_FALSE(node.written("USERS"));
        EXPECT_EQ(node.read_node("USERS.SYS"), program::users_sys_bytes());
        EXPECT_FALSE(node.written("USERS.SYS"));
    }
}

TEST(DoorLife, FewerThanTwoArgumentsShowTheUsageAndEndOnTheFatalPath) {
    const std::vector<std::vector<std::string>> rows = {{}, {"KESTREL.CFG"}};
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const auto& args : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        node.make_node();
        runs.push_back(node.run(args));
    }
    const std::time_t before = std::time(nullptr);
    const std::vector<program::door_result> results = program::run_all(runs);
    const std::time_t after = std::time(nullptr);

    const std::string usage =
        "\nUsage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
        "Example: osprey osprey.cnf c:\\pcb2 LOCAL\n";
    // The message's own leading blank follows "Error: ".
    const std::string message = "Error:  Invalid command parameters";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::to_string(rows[i].size()) + " argument(s)");
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 99) << res.err;
        // All of it is for the sysop's screen; nothing goes to the caller's
        // line (standard output).
        EXPECT_EQ(res.out, "");
        const std::size_t at_usage = res.err.find(usage);
        const std::size_t at_error = res.err.find(message + "\n");
        EXPECT_NE(at_usage, std::string::npos) << res.err;
        EXPECT_NE(at_error, std::string::npos) << res.err;
        EXPECT_LT(at_usage, at_error) << res.err;
        EXPECT_THAT(res.err, HasSubstr(pause_prompt));
        expect_error_log(node.read_root("$door.err"), before, after, "", "", "Osprey", message);
        expect_nothing_written_back(node, test::pcboard_sys_bytes(), users_file(7),
                                    program::users_sys_bytes());
    }
}

TEST(DoorLife, UsersSysFailuresEndTheRunWithCodeZeroOrGoOn) {
    struct row {
        const char* name;
        int size;             // bytes of USERS.SYS kept; -1: no file
        const char* message;  // on the local screen, or none
        bool goes_on;         // the door files are written back at the end
    };
    const row rows[] = {
        {"missing", -1, "Can't open USERS.SYS!", false},
        {"empty", 0, "USERS.SYS header read error!", false},
        {"39 bytes", 39, "USERS.SYS header read error!", false},
        {"40 bytes", 40, "USERS.SYS record read error!", true},
        {"257 bytes", 257, "USERS.SYS record read error!", true},
        {"300 bytes", 300, nullptr, true},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<std::string> users_sys;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        node.make_node();
        std::string bytes = program::users_sys_bytes() + test::pattern(42, 13);
        if (r.size < 0) {
            node.remove_node("USERS.SYS");
            bytes.clear();
        } else {
            bytes.resize(static_cast<std::size_t>(r.size));
            node.write_node("USERS.SYS", bytes);
        }
        users_sys.push_back(bytes);
        runs.push_back(node.run({"KESTREL.CFG", node.system_dir()}));
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    const std::string users = users_file(7);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(std::string("USERS.SYS ") + r.name);
        const temp_node& node = *nodes[i];
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");

        // Only the one message, on the sysop's screen alone: never logged.
        if (r.message) {
            EXPECT_THAT(res.err, HasSubstr(std::string(r.message) + "\n"));
            EXPECT_EQ(res.err.find("USERS.SYS"), res.err.rfind("USERS.SYS")) << res.err;
        } else {
            EXPECT_THAT(res.err, Not(HasSubstr("USERS.SYS")));
        }
        if (r.size >= 0) {
            EXPECT_THAT(node.node_listing(),
                        ElementsAre("PCBOARD.DAT", "PCBOARD.SYS", "USERS", "USERS.SYS"));
        } else {
            EXPECT_THAT(node.node_listing(), ElementsAre("PCBOARD.DAT", "PCBOARD.SYS", "USERS"));
        }

        if (r.goes_on) {
            expect_pcboard_sys_written_back(node, test::pcboard_sys_bytes(), 7);
            EXPECT_TRUE(node.written("USERS"));
            EXPECT_EQ(node.read_node("USERS"), users);
        } else {
            EXPECT_EQ(node.read_node("PCBOARD.SYS"), test::pcboard_sys_bytes());
            EXPECT_FALSE(node.written("PCBOARD.SYS"));
            EXPECT_FALSE(node.written("USERS"));
        }
        // The load never writes USERS.SYS (nor creates it: see the listing).
        EXPECT_EQ(node.read_node("USERS.SYS"), users_sys[i]);
        EXPECT_FALSE(node.written("USERS.SYS"));
    }
}

}  // namespace
