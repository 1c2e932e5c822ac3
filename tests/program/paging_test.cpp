// A caller on a socket who really answers: a display file of 60 lines for a
// caller with a page of 23 stops at the More prompt, and each answer does
// what it should; @WAIT@ waits for Enter; a caller who hangs up at a prompt
// is reported lost and the door still writes its files back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include <future>

#include "program/node_files.h"
#include "program/run_door.h"
#include "program/telnet_client.h"
#include "support/text_view.h"

namespace {

using program::temp_node;
using test::count_of;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int caller_fd = 5;

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "LINE %02d\r\n", i);
        text += line;
    }
    return text;
}

// A remote node on COM1 whose caller (page length 23, not an expert) earns
// an allowance, so that the allowance file NEWS (given here) is shown.
void make_paging_node(const temp_node& node, const std::string& news) {
    node.make_node({{52, "COM1"}});
    std::string caller = program::user_record_bytes(22, 7);
    test::put(caller, test::user_rec_at::expert, "N");
    test::put(caller, test::user_rec_at::page_length, std::string(1, '\x17'));
    node.write_node("USERS",
                    program::user_record_bytes(11, 3) + caller + program::user_record_bytes(33, 5));
    node.write_node("NEWS", news);
    node.write_node("RATIO.CFG", "HAYES\r\nKestrel paging test\r\n0\r\n" + node.dos_name("NEWS") +
                                     "\r\n\r\n\r\n20 4 0 0 9000000\r\n");
}

program::door_run remote_run(const temp_node& node) {
    program::door_run run = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    run.caller_fd = caller_fd;
    run.env["KESTREL_COM1"] = "fd:" + std::to_string(caller_fd);
    run.timeout = std::chrono::seconds(60);
    return run;
}

// The download allowance the door handed back in PCBOARD.SYS (K).
int daily_k(const temp_node& node) {
    const std::string sys = node.read_node("PCBOARD.SYS");
    if (sys.size() < test::pcbsys_at::daily_k + 2) return -1;
    return test::le16_at(sys, test::pcbsys_at::daily_k);
}

TEST(Paging, EachAnswerAtTheMorePrompt) {
    struct row {
        std::string answer;
        std::vector<std::string> then;  // answers at the prompts after it
        bool continues;
        int prompts;  // showings of "More:" in all
    } rows[] = {
        {"", {""}, true, 2},
        {"Y", {""}, true, 2},
        {"YES", {""}, true, 2},
        {"N", {}, false, 1},
        {"NO", {}, false, 1},
        {"NONSTOP", {}, false, 1},
        {"NS", {}, true, 1},
        {"NSX", {}, true, 1},
        // Help, then the prompt again.
        {"?", {"", ""}, true, 3},
        {"F", {"", ""}, true, 3},
        {"X", {}, false, 1},
        {"N Q", {}, false, 1},
        {"Y Q", {""}, true, 2},
    };
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        make_paging_node(node, numbered_lines(60));
        std::FILE* help = std::fopen(node.root_file("OSPMORE").c_str(), "wb");
        std::fputs("THE MORE HELP\r\n", help);
        std::fclose(help);
        program::door_run run = remote_run(node);
        run.conversation.push_back({"More:", r.answer + "\r"});
        for (const std::string& a : r.then) run.conversation.push_back({"More:", a + "\r"});
        runs.push_back(run);
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        const program::door_result& res = results[i];
        SCOPED_TRACE("answer \"" + r.answer + "\"");
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        const std::string& seen = res.caller;
        // The first page is full after 24 lines (the count starts at 0 with
        // the door: the title's three and 21 of the file), each later one
        // after 23; then the time left, "More:" and its options in their
        // colours, on one line.
        const std::size_t line_21 = seen.find("LINE 21\r\n");
        const std::size_t prompt = seen.find("More:");
        ASSERT_NE(line_21, std::string::npos) << seen;
        ASSERT_NE(prompt, std::string::npos) << seen;
        EXPECT_EQ(count_of(seen.substr(0, prompt), "\r\n"), 24);
        EXPECT_LT(line_21, prompt);
        const std::string at_prompt = seen.substr(line_21 + 9, prompt + 200 - line_21);
        EXPECT_THAT(at_prompt, HasSubstr("\x1b[0;1;33m(\x1b[0;1;31m"));
        EXPECT_THAT(at_prompt, HasSubstr(" left\x1b[0;1;33m) \x1b[0;1;33mMore: \x1b[0;1;32m"
                                         "(Enter) or (Y)es, (N)o, (NS)non-stop? "));
        if (r.continues) {
            EXPECT_LT(prompt, seen.find("LINE 22"));
        } else {
            EXPECT_THAT(seen, Not(HasSubstr("LINE 22")));
        }
        // A second page of 23 lines, when the paging goes on.
        if (r.prompts > 1 && r.answer != "?" && r.answer != "F") {
            const std::size_t second = seen.find("More:", prompt + 1);
            EXPECT_LT(seen.find("LINE 44"), second);
            EXPECT_LT(second, seen.find("LINE 45"));
        }
        EXPECT_EQ(count_of(seen, "More:"), r.prompts) << seen;
        EXPECT_EQ(count_of(seen, "LINE 60"), r.continues ? 1 : 0);
        EXPECT_EQ(count_of(seen, "THE MORE HELP"), r.answer == "?" ? 1 : 0);
        // Stopped or not, the door goes on to hand back the allowance.
        EXPECT_EQ(daily_k(*nodes[i]), 292);
        EXPECT_THAT(res.screen, Not(HasSubstr("Carrier Lost")));
    }
}

TEST(Paging, WaitMacroWaitsForEnter) {
    temp_node node;
    make_paging_node(node, "BEFORE\r\n@WAIT@\r\nAFTER\r\n");
    program::door_run run = remote_run(node);
    run.conversation.push_back({"continue:", "\r"});
    const program::door_result res = program::run(run);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    ASSERT_EQ(res.steps_taken_at.size(), 1u) << res.caller;
    const std::string before_enter = res.caller.substr(0, res.steps_taken_at[0]);
    EXPECT_THAT(before_enter, HasSubstr("BEFORE"));
    EXPECT_THAT(before_enter, HasSubstr("Press (Enter) to continue:"));
    EXPECT_THAT(before_enter, Not(HasSubstr("AFTER")));
    EXPECT_THAT(res.caller.substr(res.steps_taken_at[0]), HasSubstr("AFTER"));
}

TEST(Paging, EnterAsTerminalsSendIt) {
    // CR LF and CR NUL (a telnet client's line end on a raw line), CR alone,
    // and DEL or BS for a backspace.
    const std::vector<std::string> enters = {"\r", "\r\n", std::string("\r\0", 2)};
    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const std::string& enter : enters) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        make_paging_node(node, "ONE\r\n@WAIT@\r\nTWO\r\n@WAIT@\r\nTHREE\r\n");
        program::door_run run = remote_run(node);
        run.conversation.push_back({"continue:", "x\x7f" + enter});
        run.conversation.push_back({"continue:", "y\b" + enter});
        runs.push_back(run);
    }
    const std::vector<program::door_result> results = program::run_all(runs);
    for (std::size_t i = 0; i < enters.size(); ++i) {
        SCOPED_TRACE("Enter sent as byte codes " + std::to_string(enters[i][0]) +
                     (enters[i].size() > 1 ? " " + std::to_string(enters[i][1]) : ""));
        const program::door_result& res = results[i];
        EXPECT_FALSE(res.timed_out);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        EXPECT_THAT(res.caller, HasSubstr("THREE"));
        // Each Enter answered one prompt; nothing left over was refused.
        EXPECT_EQ(count_of(res.caller, "Press (Enter) to continue:"), 2);
        EXPECT_THAT(res.caller, Not(HasSubstr("\x18\x18\x18")));
        EXPECT_EQ(count_of(res.caller, "\b \b"), 2);
    }
}

TEST(Paging, HangingUpAtAPromptEndsTheCallInOrder) {
    temp_node node;
    make_paging_node(node, numbered_lines(60));
    program::door_run run = remote_run(node);
    run.conversation.push_back({"More:", "", true});
    const program::door_result res = program::run(run);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(count_of(res.screen, "Carrier Lost ..."), 1) << res.err;
    EXPECT_THAT(node.read_node("CALLER"), HasSubstr("      Carrier Lost ..."));
    // The call ended inside the door: PCBOARD.SYS and the USERS record are
    // written back for the logoff.
    EXPECT_TRUE(node.written("PCBOARD.SYS"));
    EXPECT_TRUE(node.written("USERS"));
}

TEST(Paging, AHelpTopicThatPausesAtItsEndWaitsAndAHangUpEndsIt) {
    temp_node node;
    make_paging_node(node, numbered_lines(60));
    std::FILE* help = std::fopen(node.root_file("OSPMORE").c_str(), "wb");
    std::fputs("$HELPFILE$\r\nTHE HELP TOPIC\r\n~~\r\n", help);
    std::fclose(help);
    program::door_run run = remote_run(node);
    run.conversation.push_back({"More:", "?\r"});
    // The pause at the topic's end waits: Enter shows the topic again.
    run.conversation.push_back({"continue:", "\r"});
    run.conversation.push_back({"continue:", "", true});
    const program::door_result res = program::run(run);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.steps_taken_at.size(), 3u);
    EXPECT_EQ(count_of(res.caller, "THE HELP TOPIC"), 2);
    EXPECT_EQ(count_of(res.screen, "Carrier Lost ..."), 1) << res.err;
}

TEST(Paging, ATelnetCallerOnTheListeningPortAnswers) {
    // An ordinary telnet client in character mode: it answers the door's
    // negotiation and ends its lines with CR NUL.
    for (int attempt = 0; attempt < 2; ++attempt) {
        temp_node node;
        make_paging_node(node, numbered_lines(60));
        const int port = program::free_port();
        program::door_run run = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
        run.env["KESTREL_COM1"] = "listen:127.0.0.1:" + std::to_string(port);
        auto door = std::async(std::launch::async, program::run, run);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const int s = program::connect_when_listening(port, door, deadline);
        if (s < 0) {
            const program::door_result res = door.get();
            if (res.err.find("cannot listen") != std::string::npos) continue;
            FAIL() << "no connection: " << res.err;
        }
        program::telnet_client client;
        std::vector<std::string> answers = {std::string("y\r\0", 3), std::string("n\r\0", 3)};
        std::size_t answered = 0;
        for (bool open = true; open;) {
            pollfd p{s, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t buf[4096];
            const ssize_t got = ::recv(s, buf, sizeof buf, 0);
            open = got > 0;
            if (!open) break;
            std::string reply;
            client.receive(buf, static_cast<std::size_t>(got), reply);
            // One answer for each prompt that has arrived.
            const std::size_t prompts = static_cast<std::size_t>(count_of(client.data, "More:"));
            while (answered < prompts && answered < answers.size()) reply += answers[answered++];
            if (!reply.empty()) ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(s);
        const program::door_result res = door.get();
        EXPECT_EQ(res.exit_code, 0) << res.err;
        // Yes at the first page, No at the second: the display stops there.
        EXPECT_EQ(count_of(client.data, "More:"), 2) << client.data;
        EXPECT_THAT(client.data, HasSubstr("LINE 44"));
        EXPECT_THAT(client.data, Not(HasSubstr("LINE 45")));
        EXPECT_THAT(client.data, Not(HasSubstr("\x18\x18\x18")));
        EXPECT_EQ(daily_k(node), 292);
        return;
    }
    FAIL() << "no free port to listen on";
}

}  // namespace
