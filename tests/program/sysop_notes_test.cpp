// What the door tells the sysop alone, on standard error and in the door log,
// about a run set up wrongly: a KESTREL_COM setting for a port PCBOARD.DAT
// does not use, an unmapped drive, a ratio configuration that cannot be
// opened or holds a bad number, a listener waiting for its caller, and a
// node started twice. The caller hears none of it, and the texts that the
// caller and the error log always had stay as they were.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/node_files.h"
#include "program/remote_call.h"
#include "program/run_door.h"
#include "program/telnet_client.h"

namespace {

using program::temp_node;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char config_title[] = "Kestrel notes test";
constexpr char allowance_file[] = "ALLOW K=$8S$ END\r\n";

// The remote call of remote_call.h with the caller on a socket (fd:3) and a
// door log in the node's root.
program::door_run socket_call(const temp_node& node) {
    program::door_run r = program::remote_call(node, config_title, allowance_file);
    r.caller_fd = 3;
    r.env["KESTREL_COM1"] = "fd:3";
    r.env["KESTREL_LOG"] = node.root_file("door.log");
    return r;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SysopNotes, AFarEndSetForAPortPcboardDatDoesNotUseIsNamed) {
    const struct {
        const char* what;
        std::map<int, std::string> dat;
        std::map<std::string, std::string> env;  // on top of KESTREL_COM1=fd:3
        bool stdio_caller;                       // KESTREL_COM1 unset, the caller on stdin
        std::string warning;                     // empty: none
    } cases[] = {
        {"COM2 set, the call on COM1",
         {{52, "COM1"}},
         {{"KESTREL_COM2", "none"}},
         false,
         "Warning: KESTREL_COM2=none is not used: PCBOARD.DAT names COM1 (KESTREL_COM1=fd:3)"},
        {"COM2 set, COM1 on standard input",
         {{52, "COM1"}},
         {{"KESTREL_COM2", "none"}},
         true,
         "Warning: KESTREL_COM2=none is not used: PCBOARD.DAT names COM1 (KESTREL_COM1 is not "
         "set: the caller is on standard input and output)"},
        {"no port in PCBOARD.DAT",
         {},
         {},
         false,
         "Warning: KESTREL_COM1=fd:3 is not used: PCBOARD.DAT names no COM port"},
        {"only the port PCBOARD.DAT names", {{52, "COM1"}}, {}, false, ""},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const auto& c : cases) {
        nodes.push_back(std::make_unique<temp_node>());
        program::door_run r = socket_call(*nodes.back());
        nodes.back()->make_node(c.dat);
        for (const auto& [k, v] : c.env) r.env[k] = v;
        if (c.stdio_caller) {
            r.caller_fd.reset();
            r.env.erase("KESTREL_COM1");
        }
        runs.push_back(r);
    }
    const std::vector<program::door_result> results = program::run_all(runs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const program::door_result& res = results[i];
        const std::string log = nodes[i]->read_root("door.log");
        EXPECT_EQ(res.exit_code, 0) << res.err;
        EXPECT_THAT(res.caller + res.out, Not(HasSubstr("KESTREL_COM")));
        if (cases[i].warning.empty()) {
            EXPECT_THAT(res.err, Not(HasSubstr("Warning")));
            EXPECT_THAT(log, Not(HasSubstr("Warning")));
            continue;
        }
        // Standard error may wrap the line: the words are compared there.
        std::string err = res.err;
        std::erase(err, '\n');
        EXPECT_EQ(count_of(err, cases[i].warning), 1u) << res.err;
        EXPECT_EQ(count_of(log, " report: " + cases[i].warning + "\r\n"), 1u) << log;
    }
}

// Each ends on the fatal path: its text, the caller's and the error log's
// stay what they were, and one line says what to mend.
TEST(SysopNotes, ADriveOrAConfigurationToMendIsNamedWithTheSettingFileAndLine) {
    const struct {
        const char* what;
        std::string config;  // the configuration's text; empty: the file is missing
        std::string config_name;
        std::string fatal;  // the fatal message, as it always was
        std::string hint;
    } cases[] = {
        {"unmapped drive", "", "Q:\\RATIO.CFG", "Can't open: Q:\\RATIO.CFG",
         "drive Q: is not mapped: set KESTREL_DRIVE_Q to the host directory that holds its files"},
        {"missing file", "", "",
         "Can't open: ", " cannot be opened: check CONFIG_FILE, the door's first argument"},
        {"bad ratio", "I\r\nt\r\n0\r\nA\r\nF\r\nM\r\n20 2.x 3 5 500000\r\n", "",
         "Runtime error: 106 PC=", " line 7: \"2.x\" is not a number"},
        {"level out of range, LF line ends", "I\nt\n0\nA\nF\nM\n10 1 1 1 1\n\n40000 1 1 1 1\n", "",
         "Runtime error: 106 PC=", " line 9: \"40000\" is out of range"},
        {"line 3", "I\r\nt\r\nnone\r\nA\r\nF\r\nM\r\n", "",
         "Runtime error: 106 PC=", " line 3: \"none\" is not a number"},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const auto& c : cases) {
        nodes.push_back(std::make_unique<temp_node>());
        const temp_node& node = *nodes.back();
        program::door_run r = socket_call(node);
        std::string name = c.config_name.empty() ? node.dos_name("NOTES.CFG") : c.config_name;
        if (!c.config.empty()) node.write_node("NOTES.CFG", c.config);
        r.args[0] = name;
        r.env["RETRY_COUNT"] = "2";
        runs.push_back(r);
    }
    const std::vector<program::door_result> results = program::run_all(runs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const program::door_result& res = results[i];
        const std::string log = nodes[i]->read_root("door.log");
        std::string err = res.err;
        std::erase(err, '\n');
        EXPECT_EQ(res.exit_code, 99) << res.err;
        EXPECT_THAT(nodes[i]->read_root("$door.err"), HasSubstr(cases[i].fatal));
        EXPECT_THAT(log, HasSubstr("outcome=fatal: "));
        EXPECT_THAT(log, HasSubstr(cases[i].fatal));
        EXPECT_EQ(count_of(err, cases[i].hint), 1u) << res.err;
        std::string logged = cases[i].hint;
        std::replace(logged.begin(), logged.end(), '"', '\'');
        EXPECT_EQ(count_of(log, logged), 1u) << log;
        EXPECT_THAT(res.caller, HasSubstr("Fatal Error!"));
        EXPECT_THAT(res.caller, Not(HasSubstr("KESTREL_DRIVE")));
        EXPECT_THAT(res.caller, Not(HasSubstr("ratio configuration")));
    }
    // The unmapped drive keeps the DOS layer's retries (each reported), and
    // its hint comes once for them all.
    EXPECT_EQ(count_of(results[0].err, " DOS error [15] on file [Q:\\RATIO.CFG] during [OPEN]"), 2u)
        << results[0].err;
    EXPECT_THAT(results[0].err,
                HasSubstr("the ratio configuration Q:\\RATIO.CFG cannot be opened"));
}

TEST(SysopNotes, ABadNumberThatRunsOverTheFirstBlockIsShownWhole) {
    temp_node node;
    program::door_run r = socket_call(node);
    // Line 2 fills the first 128-byte block up to the row's first number,
    // which starts at byte 124 and ends after it.
    std::string config = "I\r\n" + std::string(107, 'T') + "\r\n0\r\nA\r\nF\r\nM\r\n";
    ASSERT_EQ(config.size(), 124u);
    config += "20x3456789 1 1 1 1\r\n";
    node.write_node("NOTES.CFG", config);
    r.args[0] = node.dos_name("NOTES.CFG");
    const program::door_result res = program::run(r);
    std::string err = res.err;
    std::erase(err, '\n');
    EXPECT_EQ(res.exit_code, 99);
    EXPECT_THAT(err, HasSubstr(" line 7: \"20x3456789\" is not a number")) << res.err;
}

// A door run started in the background, standard error into a file.
struct background_door {
    pid_t pid = -1;
    std::string err_file;

    background_door(const program::door_run& r, const std::string& err_path) : err_file(err_path) {
        std::vector<std::string> argv_s{program::door_binary()};
        argv_s.insert(argv_s.end(), r.args.begin(), r.args.end());
        std::vector<std::string> env_s;
        for (const char* keep : {"PATH", "HOME", "LANG", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                 "LSAN_OPTIONS", "LD_PRELOAD"})
            if (const char* v = std::getenv(keep)) env_s.push_back(std::string(keep) + "=" + v);
        for (const auto& [k, v] : r.env) env_s.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env_s) envp.push_back(s.data());
        envp.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            const int in = open("/dev/null", O_RDWR);
            const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || err < 0 || chdir(r.cwd.c_str()) != 0) _exit(127);
            dup2(in, 0);
            dup2(in, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    // Whether standard error came to hold text, within a generous limit.
    bool wait_for(const std::string& text) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            std::string err = read_file(err_file);
            std::erase(err, '\n');
            if (err.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int end_with(int signal) {
        if (pid <= 0) return -1;
        kill(pid, signal);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~background_door() { end_with(SIGKILL); }
};

constexpr char twice_warning[] = "Warning: the door is already running on this node (SYSTEM_DIR ";

// A listener waiting for its caller says so, and holds the node meanwhile:
// a second run on the node warns, a run after it has ended (in order, or
// killed) does not.
TEST(SysopNotes, AListenerSaysWhereItWaitsAndANodeStartedTwiceIsNoticed) {
    temp_node node;
    program::door_run waiting = socket_call(node);
    waiting.caller_fd.reset();
    const int port = program::free_port();
    waiting.env["KESTREL_COM1"] = "listen:127.0.0.1:" + std::to_string(port);
    waiting.env["KESTREL_TRANSCRIPT"] = node.root_file("screen.txt");
    waiting.env["KESTREL_CONSOLE"] = "none";
    const std::string note = "KESTREL_COM1=listen:127.0.0.1:" + std::to_string(port) +
                             ": waiting for a caller on 127.0.0.1 port " + std::to_string(port);
    {
        background_door first(waiting, node.root_file("first.err"));
        ASSERT_TRUE(first.wait_for(note))
            << read_file(first.err_file) << " exit " << first.end_with(SIGKILL);

        program::door_run second = socket_call(node);
        second.env["KESTREL_LOG"] = node.root_file("second.log");
        const program::door_result res = program::run(second);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        std::string err = res.err;
        std::erase(err, '\n');
        EXPECT_EQ(count_of(err, twice_warning + node.system_dir() +
                                    "): the run that ends last writes the node's files"),
                  1u)
            << res.err;
        EXPECT_THAT(node.read_root("second.log"),
                    HasSubstr(" report: " + std::string(twice_warning)));
        EXPECT_THAT(res.caller, Not(HasSubstr("Warning")));
        EXPECT_THAT(res.caller, HasSubstr("ALLOW K=292 END"));

        // A caller who never came: the call ends in order.
        EXPECT_EQ(first.end_with(SIGTERM), 0);
        EXPECT_THAT(node.read_root("door.log"), HasSubstr(" report: " + note + "\r\n"));
        std::string screen = node.read_root("screen.txt");
        std::erase(screen, '\n');
        EXPECT_THAT(screen, HasSubstr(note));
        EXPECT_THAT(read_file(first.err_file), Not(HasSubstr(twice_warning)));
    }
    {
        // Killed while it waits: nothing of it is left to warn a later run.
        // (The first run ended the call that never came: the node anew.)
        socket_call(node);
        background_door killed(waiting, node.root_file("killed.err"));
        ASSERT_TRUE(killed.wait_for(note)) << read_file(killed.err_file);
        killed.end_with(SIGKILL);
    }
    program::door_run after = socket_call(node);
    after.env["KESTREL_LOG"] = node.root_file("after.log");
    const program::door_result res = program::run(after);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(res.err, Not(HasSubstr("Warning")));
    EXPECT_THAT(node.read_root("after.log"), Not(HasSubstr("Warning")));
}

// Two runs started at the same moment: at least one of them sees the other.
TEST(SysopNotes, RunsStartedAtOnceOnOneNodeAreNoticed) {
    temp_node node;
    const program::door_run r = socket_call(node);
    const std::vector<program::door_result> results = program::run_all({r, r});
    std::size_t warned = 0;
    for (const program::door_result& res : results) {
        EXPECT_EQ(res.exit_code, 0) << res.err;
        if (res.err.find(twice_warning) != std::string::npos) ++warned;
    }
    EXPECT_GE(warned, 1u);
}

}  // namespace
