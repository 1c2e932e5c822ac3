// The sysop's chat, node list, lock-out, dump, input file and shell through
// the whole door on a real terminal: the door runs in a tmux session (its
// local screen), the sysop's keys are typed there, and the caller, on TCP,
// waits at the More prompt of a display file while they act. What reached
// the caller, the caller log, the USERS record and the exit code are
// checked afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "program/console_call.h"
#include "program/node_files.h"
#include "program/run_door.h"
#include "support/text_view.h"
#include "support/tmux_session.h"

namespace {

using program::temp_node;
using test::count_of;
using ::testing::HasSubstr;
using ::testing::Not;

// The text without its ANSI sequences, carriage returns kept.
std::string plain(std::string_view s) {
    return test::screen_text(s, true);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A node status record of 53 bytes at explicit offsets.
std::string node_rec(char status, std::string_view node, std::string_view name) {
    std::string r(53, ' ');
    r[0] = status;
    r.replace(2, node.size(), node);
    r.replace(4, name.size(), name);
    return r;
}

// A network node 2 whose caller (security 20, a page of 23 lines) is shown
// a display file of lines news lines and stops at its first More prompt.
class ConsoleTools : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
        node.make_node(
            {{41, node.dos_name("NODES.DAT")}, {52, "COM1"}, {90, "-1"}, {91, "2"}, {93, "3600"}});
        std::string caller_rec = program::user_record_bytes(22, 0);
        caller_rec[test::user_rec_at::page_length] = 23;
        users = program::user_record_bytes(11, 3) + caller_rec + program::user_record_bytes(33, 5);
        node.write_node("USERS", users);
        node.write_node("NODES.DAT", node_rec('A', "1 ", "ANN") + node_rec('D', "2 ", "JOHN DOE") +
                                         node_rec('Q', "3 ", "MARY"));
    }
    void start(int news_lines, const std::map<std::string, std::string>& env = {},
               std::size_t line_width = 0) {
        std::string news;
        for (int i = 1; i <= news_lines; ++i)
            news += "LINE " + std::to_string(100 + i) + std::string(line_width, '.') + "\r\n";
        node.write_node("NEWS", news);
        node.write_node("RATIO.CFG", "HAYES\r\nKestrel console test\r\n0\r\n" +
                                         node.dos_name("NEWS") +
                                         "\r\n\r\n\r\n20 4 0 0 9000000\r\n");
        program::door_run run = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
        run.cwd = node.root();
        run.env["KESTREL_COM1"] = caller.com_setting();
        run.env["KESTREL_CLOCK"] = "1991-04-01 10:05:00";
        for (const auto& [k, v] : env) run.env[k] = v;
        exit_file = node.root_file("exit-code");
        ASSERT_TRUE(tmux.start(program::door_on_terminal(run, exit_file)));
        ASSERT_TRUE(caller.wait_for("More:", 30)) << caller.received << tmux.capture();
        // The door reads its keys once it waits at the prompt.
        ASSERT_TRUE(tmux.wait_for("More:")) << tmux.capture();
    }
    // The caller log of node 2.
    std::string caller_log() const { return node.read_node("CALLER2"); }
    // One key at a time, as a sysop types them.
    void key(const std::string& k) {
        tmux.keys(k);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    temp_node node;
    std::string users;
    program::tcp_caller caller;
    test::tmux_session tmux{"tools"};
    std::string exit_file;
};

TEST_F(ConsoleTools, ChatWrapsTakesOnlyTheSysopsEscThenTheNodeListAndTheDump) {
    write_file(node.root_file("OSPDUMP"), "THE SYSOP HAS DISCONNECTED YOU\r\n");
    ASSERT_NO_FATAL_FAILURE(start(60));
    key("F10");
    ASSERT_TRUE(caller.wait_for("Sysop CHAT active at 10:05")) << caller.received;
    const std::size_t chat_from = caller.received.size();
    // A word begun past column 68 goes to the next line; the caller's Esc
    // changes nothing.
    caller.send(std::string(67, 'x') +
                " ab\x1b"
                "c");
    ASSERT_TRUE(caller.wait_for("c")) << plain(caller.received);
    key("-l hi");
    ASSERT_TRUE(caller.wait_for("i")) << plain(caller.received);
    // The sysop's Esc, a key of its own on the terminal.
    key("Escape");
    ASSERT_TRUE(caller.wait_for("Sysop CHAT ended at 10:05")) << plain(caller.received);
    const std::string chat = plain(caller.received.substr(chat_from));
    EXPECT_THAT(chat, HasSubstr(std::string(67, 'x') + " \r\nabchi\r\n")) << chat;
    EXPECT_THAT(tmux.capture(), HasSubstr("Press (ESC) to exit chat mode."));
    EXPECT_THAT(caller.received, Not(HasSubstr("Press (ESC)")));

    key("M-m");
    ASSERT_TRUE(caller.wait_for("MARY")) << plain(caller.received);
    const std::string list = plain(caller.received);
    EXPECT_THAT(list, HasSubstr(" 1     Available for Chat      ANN"));
    EXPECT_THAT(list, HasSubstr(" 3     Chatting with Node      MARY"));
    // The More prompt is drawn again below the list.
    ASSERT_TRUE(caller.wait_for("More:")) << plain(caller.received);

    key("F8");
    EXPECT_TRUE(caller.read_to_end()) << plain(caller.received);
    EXPECT_EQ(program::exit_code_in(exit_file), 0) << tmux.capture();
    EXPECT_THAT(caller.received, HasSubstr("THE SYSOP HAS DISCONNECTED YOU"));
    EXPECT_THAT(caller.received, Not(HasSubstr("Disconnect Completed")));
    const std::string log = caller_log();
    EXPECT_THAT(log, HasSubstr("      Sysop CHAT active at 10:05"));
    EXPECT_THAT(log, HasSubstr("      Sysop CHAT ended at 10:05"));
    EXPECT_THAT(log, HasSubstr("      Automatic Disconnect Completed!"));
    EXPECT_THAT(caller.received, Not(HasSubstr("LINE 124"))) << "the call ended at the prompt";
}

TEST_F(ConsoleTools, TheLockOutLeavesSecurityZeroInTheUsersRecordAndEndsTheCall) {
    ASSERT_NO_FATAL_FAILURE(start(60));
    key("F2");
    EXPECT_TRUE(caller.read_to_end()) << plain(caller.received);
    EXPECT_EQ(program::exit_code_in(exit_file), 0) << tmux.capture();
    EXPECT_THAT(caller.received, HasSubstr("Automatic Lock-Out completed!"));
    EXPECT_THAT(caller_log(), HasSubstr("      Automatic Lock-Out completed!"));
    const std::string after = node.read_node("USERS");
    ASSERT_EQ(after.size(), users.size());
    EXPECT_EQ(after[test::user_rec_at::size + test::user_rec_at::security], 0);
    // The other callers' records are as they were.
    EXPECT_EQ(after.substr(0, test::user_rec_at::size), users.substr(0, test::user_rec_at::size));
    EXPECT_EQ(after.substr(2 * test::user_rec_at::size), users.substr(2 * test::user_rec_at::size));
}

TEST_F(ConsoleTools, TheInputFileAnswersTheMorePromptsUntilAltIAgain) {
    // Six answers. The line is paced and a page is more than the door's
    // transmit ring holds, so that the door is never more than a page
    // ahead of the caller and the sysop can stop the feed while one is
    // going out.
    write_file(node.root_file("ANSWERS.TXT"), std::string(6, '\r'));
    ASSERT_NO_FATAL_FAILURE(start(200, {{"KESTREL_BAUD", "19200"}}, 150));
    key("M-i");
    ASSERT_TRUE(caller.wait_for("Input from what file:")) << plain(caller.received);
    ASSERT_TRUE(tmux.wait_for("Input from what file:")) << tmux.capture();
    key("-l answers.txt");
    key("Enter");
    // The file answers: pages come without the caller.
    ASSERT_TRUE(caller.wait_for("More:", 20)) << plain(caller.received);
    key("M-i");
    // The feed stopped: the door waits at a More prompt for the caller.
    caller.read_for(std::chrono::milliseconds(6000));
    const int prompts = count_of(caller.received, "More:");
    caller.read_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(count_of(caller.received, "More:"), prompts) << "the door waits";
    EXPECT_LT(prompts, 7) << "not all six answers were taken";
    EXPECT_GE(prompts, 2);
    caller.send("N\r");
    EXPECT_TRUE(caller.read_to_end()) << plain(caller.received);
    EXPECT_EQ(program::exit_code_in(exit_file), 0) << tmux.capture();
}

TEST_F(ConsoleTools, TheShellRunsOnTheTerminalAndTheDoorComesBack) {
    // COMSPEC: a script that records its directory, changes it and waits
    // for the sysop.
    const std::string script = node.root_file("shell.sh");
    const std::string log = node.root_file("SHELL.LOG");
    write_file(script, "#!/bin/sh\npwd >> '" + log + "'\necho IN THE SHELL\ncd /\nread answer\n" +
                           "echo \"got $answer\" >> '" + log + "'\n");
    ::chmod(script.c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(start(60, {{"COMSPEC", script}}));

    key("F5");
    ASSERT_TRUE(caller.wait_for("Sysop exited to DOS at 10:05")) << plain(caller.received);
    ASSERT_TRUE(tmux.wait_for("IN THE SHELL")) << tmux.capture();
    // The terminal is the shell's: the door's screen is gone from it.
    EXPECT_THAT(tmux.capture(), Not(HasSubstr("More:")));
    // Ctrl-C reaches the shell alone: it ends, and the door goes on.
    key("C-c");
    ASSERT_TRUE(caller.wait_for("Sysop back from DOS at 10:05")) << plain(caller.received);
    ASSERT_TRUE(tmux.wait_for("Sysop back from DOS")) << tmux.capture();
    EXPECT_THAT(tmux.capture(), Not(HasSubstr("IN THE SHELL"))) << "the screen is redrawn";

    key("F5");
    ASSERT_TRUE(tmux.wait_for("IN THE SHELL")) << tmux.capture();
    key("-l bye");
    key("Enter");
    ASSERT_TRUE(caller.wait_for("Sysop back from DOS at 10:05")) << plain(caller.received);
    ASSERT_TRUE(caller.wait_for("More:")) << plain(caller.received);
    caller.send("N\r");
    EXPECT_TRUE(caller.read_to_end()) << plain(caller.received);
    EXPECT_EQ(program::exit_code_in(exit_file), 0) << tmux.capture();

    std::ifstream in(log);
    std::string first, second, got;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, got);
    // Both shells started in start_dir, the first one's cd notwithstanding.
    EXPECT_EQ(first, std::filesystem::canonical(node.root()).string());
    EXPECT_EQ(second, first);
    EXPECT_EQ(got, "got bye");
    const std::string callers = caller_log();
    EXPECT_EQ(count_of(callers, "      Sysop exited to DOS at 10:05"), 2);
    EXPECT_EQ(count_of(callers, "      Sysop back from DOS at 10:05"), 2);
    EXPECT_THAT(callers, Not(HasSubstr("Carrier Lost")));
    EXPECT_THAT(caller.received, Not(HasSubstr("IN THE SHELL")));
}

}  // namespace
