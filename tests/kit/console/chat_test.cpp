// The sysop's chat with the caller (the word wrap, whose Esc ends it, the
// colours by side, the log lines), the list of the nodes from PCBoard's node
// status file, and the chat requests other nodes leave there.
#include "kit/console/chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/console/console_fixture.h"
#include "kit/input/commands.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "platform/dos/dos_files.h"
#include "platform/hw/video_memory.h"
#include "support/text_view.h"

namespace {

using console_test::ConsoleTest;
using test::visible;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// What the caller saw of the chat itself: between the opening log line and
// the closing one.
std::string chat_body(const std::string& sent) {
    const std::string open = "Sysop CHAT active at 13:00\r\n";
    const std::size_t from = sent.find(open);
    const std::size_t to = sent.find("\r\nSysop CHAT ended at ");
    if (from == std::string::npos || to == std::string::npos || to < from + open.size())
        return "<no chat in: " + visible(sent) + ">";
    return sent.substr(from + open.size(), to - from - open.size());
}

class Chat : public ConsoleTest {};

TEST_F(Chat, WrapsAWordPastColumn68AndAnyTextPastColumn78) {
    const std::string x66(66, 'x'), x67(67, 'x'), x78(78, 'x');
    struct row {
        std::string label;
        std::string typed;
        std::string shown;
    } rows[] = {
        {"a word begun at column 68 stays", x66 + " ab", x66 + " ab"},
        {"a word begun at column 69 moves down", x67 + " ab", x67 + " \r\nab"},
        {"a long word breaks at column 79", x78 + "yz", x78 + "\r\nyz"},
        {"a space at column 79 is a new line", x78 + " z", x78 + "\r\nz"},
        {"Enter is a new line, LF and Ctrl-Z nothing",
         "ab\r\n\x1a"
         "c",
         "ab\r\nc"},
        {"backspace erases, but not past column 1",
         "\b"
         "ab\b\x7f"
         "c",
         "ab\b \b\b \bc"},
        {"the caller's Esc does not end the chat",
         "a\x1b"
         "b",
         "ab"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        caller->type_at(hw::clock_ms() + 1000, r.typed);
        sysop_types_at(hw::clock_ms() + 3000, "\x1b");
        sysop_chat();
        EXPECT_EQ(visible(chat_body(sent())), visible(r.shown));
        EXPECT_FALSE(chat.chat_active);
        // The next case starts at column 1 of a fresh line.
        console_test::sysop_script.clear();
        console_test::sysop_next = 0;
    }
}

TEST_F(Chat, OnlyTheSysopsEscEndsItAndBothEndsAreLogged) {
    set_field(pcbsys.pcbsys_rec.ps_display, " 0");
    caller->type_at(start_ms + 1000, "hi\x1b");
    sysop_types_at(start_ms + 2000, "yo");
    // Still chatting: this reaches the caller's screen.
    caller->type_at(start_ms + 3000, "!");
    sysop_types_at(start_ms + 4000, "\x1b");
    caller->type_at(start_ms + 5000, "late");
    sysop_chat();
    const std::string shown = sent();
    EXPECT_EQ(visible(chat_body(shown)), "hiyo!");
    EXPECT_EQ(visible(shown.substr(0, 4)), visible("\r\n\r\n"));
    EXPECT_THAT(shown, HasSubstr("\r\nSysop CHAT ended at 13:00\r\n\r\n"));
    EXPECT_THAT(shown, Not(HasSubstr("late")));
    EXPECT_THAT(log_entries(),
                ElementsAre("      Sysop CHAT active at 13:00", "      Sysop CHAT ended at 13:00"));
    // The local screen shows the call for the chat; the hint is the
    // sysop's alone.
    EXPECT_EQ(std::string(pcbsys.pcbsys_rec.ps_display, 2), "-1");
    EXPECT_THAT(video::dump_text(), HasSubstr("Press (ESC) to exit chat mode.  Sysop CHAT active"));
    EXPECT_THAT(shown, Not(HasSubstr("Press (ESC)")));
}

TEST_F(Chat, TheCallerTypesInWhiteAndTheSysopInGreen) {
    output.ansi_mode = true;
    reset_colour();
    caller->type_at(start_ms + 1000, "a");
    sysop_types_at(start_ms + 2000, "b");
    sysop_types_at(start_ms + 3000, "\x1b");
    sysop_chat();
    const std::string white = "\x1b[0;1;37m", green = "\x1b[0;1;32m";
    EXPECT_THAT(visible(chat_body(sent())), HasSubstr(visible(white + "a" + green + "b" + green)));
}

TEST_F(Chat, ASysopsKeyWaitingInTypeAheadIsTheSysops) {
    // The caller's key came last; the sysop's Esc, typed while output ran,
    // waits in type-ahead, which get_key hands out without a word on its
    // side.
    input.last_key_remote = true;
    output.type_ahead = "\x1b";
    caller->type_at(start_ms + 5000, "late");
    sysop_types_at(start_ms + 10000, "\x1b");
    sysop_chat();
    EXPECT_EQ(chat_body(sent()), "");
    EXPECT_LT(hw::clock_ms() - start_ms, 5000);
}

TEST_F(Chat, EndsWithTheCallAndIsNotEnteredTwice) {
    caller->type_at(start_ms + 1000, "bye");
    caller->drop_at_ms = start_ms + 2000;
    sysop_chat();
    EXPECT_TRUE(input.call_ended);
    EXPECT_FALSE(chat.chat_active);
    EXPECT_THAT(log_entries(),
                ElementsAre("      Sysop CHAT active at 13:00", "      Carrier Lost ...",
                            "      Sysop CHAT ended at 13:00"));

    // F10 during a chat: nothing.
    input.call_ended = false;
    chat.chat_active = true;
    sent();
    sysop_chat();
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(chat.chat_active);
}

// Node status records: 53 bytes at explicit offsets.
std::string node_rec(char status, char asked, std::string_view node, std::string_view name,
                     std::string_view city) {
    std::string r(53, ' ');
    r[0] = status;
    r[1] = asked;
    r.replace(2, node.size(), node);
    r.replace(4, name.size(), name);
    r.replace(29, city.size(), city);
    return r;
}

class NodeList : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        savestr(pcbdat_config.node_status_file, "NODES.DAT");
    }
};

TEST_F(NodeList, ListsEveryUsedRecordWithItsStatusPadded) {
    dir.write("NODES.DAT", node_rec('A', ' ', "1 ", "JOHN DOE", "TUCSON, AZ") +
                               node_rec('A', ' ', "  ", "GONE", "NOWHERE") +
                               node_rec('Q', ' ', "3 ", "MARY", "") +
                               node_rec(' ', ' ', "4 ", "", "") +
                               node_rec('X', ' ', "5 ", "A", "B") + std::string(20, 'Z'));
    node_list();
    const std::string eol = "\x1b[K\r\n";
    EXPECT_EQ(visible(sent()),
              visible("\r\nNode          Status                     Caller\r\n"
                      "----   ---------------------   -------------------------\r\n"
                      " 1     Available for Chat      JOHN DOE - TUCSON, AZ" +
                      eol + " 3     Chatting with Node      MARY" + eol +
                      " 4     No Caller this Node     " + eol +
                      " 5     Drop to DOS Pending     A - B" + eol));
}

TEST_F(NodeList, EveryStatusLetterHasItsText) {
    const std::pair<char, std::string> table[] = {
        {' ', "No Caller this Node"}, {'A', "Available for Chat"},  {'D', "Out of Code in Door"},
        {'L', "Auto Logoff Pending"}, {'R', "Chat Request Sent"},   {'U', "Unavailable for Chat"},
        {'T', "Transferring a File"}, {'E', "Entering a Message"},  {'G', "Chatting with Group"},
        {'X', "Drop to DOS Pending"}, {'Q', "Chatting with Node "}, {'a', "Chatting with Node "},
        {'7', "Chatting with Node "},
    };
    for (const auto& [letter, text] : table) {
        dir.write("NODES.DAT", node_rec(letter, ' ', "9 ", "N", ""));
        node_list();
        std::string want = text;
        want.resize(21, ' ');
        EXPECT_THAT(sent(), HasSubstr(" 9     " + want + "   N\x1b[K")) << "letter " << letter;
    }
}

TEST_F(NodeList, AStoppedListShowsNoMoreAndAMissingFileNothing) {
    std::string file;
    for (int i = 1; i <= 9; ++i) file += node_rec('A', ' ', std::to_string(i) + " ", "N", "");
    dir.write("NODES.DAT", file);
    user.user_rec.ur_page_length = 6;
    output.line_count = 1;
    caller->type("N\r");
    node_list();
    const std::string shown = sent();
    EXPECT_THAT(shown, HasSubstr("More:"));
    // Three records fill the page of six lines under the heading.
    EXPECT_THAT(shown, HasSubstr(" 3     "));
    EXPECT_THAT(shown, Not(HasSubstr(" 4     ")));
    EXPECT_GE(output.line_count, 1000);

    output.line_count = 1;
    dir.write("NODES.DAT", "");
    node_list();
    EXPECT_EQ(visible(sent()),
              visible("\r\nNode          Status                     Caller\r\n"
                      "----   ---------------------   -------------------------\r\n"));
    std::filesystem::remove(dir.file("NODES.DAT"));
    node_list();
    EXPECT_EQ(sent(), "");
}

class ChatRequest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        savestr(pcbdat_config.node_status_file, "NODES.DAT");
        savestr(pcbdat_config.node_number, "2");
        pcbdat_config.network = true;
        pcbdat_config.chat_check_interval = 60;
        dir.write("OSPREQ", "Type CHAT at the main prompt.\r\n");
    }
    // Node 2's file: JOHN on node 3 asks for node 2 when asking is set.
    void write_nodes(bool asking) const {
        dir.write("NODES.DAT", node_rec('A', ' ', "1 ", "ANN", "") +
                                   node_rec('D', ' ', "2 ", "JOHN DOE", "") +
                                   node_rec(asking ? '2' : 'A', ' ', "3 ", "JOHN", "") +
                                   node_rec('2', ' ', "  ", "EMPTY RECORD", ""));
    }
    // A prompt answered 30 seconds after it opened.
    std::string prompt() {
        display_raw("Command? ");
        caller->type_at(hw::clock_ms() + 30000, "x\r");
        string255 answer;
        get_line(answer, 20);
        return sent();
    }
};

TEST_F(ChatRequest, NodeTwoIsToldOnceThatNodeThreeAsks) {
    write_nodes(true);
    const std::string first = prompt();
    EXPECT_THAT(visible(first),
                HasSubstr(visible("(JOHN) on node (3) wants to CHAT with you!\x07\r\n"
                                  "Type CHAT at the main prompt.\r\n")));
    EXPECT_EQ(test::count_of(first, "wants to CHAT"), 1);
    // The prompt is drawn again below the notice.
    EXPECT_THAT(first, HasSubstr("\r\n\rCommand? x"));
    EXPECT_FALSE(chat.chat_check_enabled);
    // Never again in this run.
    clock.advance(120000);
    EXPECT_THAT(prompt(), Not(HasSubstr("wants to CHAT")));
}

TEST_F(ChatRequest, TwoPromptsThirtySecondsApartLookOnceInSixty) {
    write_nodes(false);
    // Only the node status file is opened (no notice file to show).
    std::filesystem::remove(dir.file("OSPREQ"));
    const int opens = dos::call_count(dos::service::open);
    prompt();
    EXPECT_EQ(dos::call_count(dos::service::open), opens + 1);
    // The request that comes now is not seen by the next prompt, 30
    // seconds on, but by the one after.
    write_nodes(true);
    EXPECT_THAT(prompt(), Not(HasSubstr("wants to CHAT")));
    EXPECT_EQ(dos::call_count(dos::service::open), opens + 1);
    EXPECT_THAT(prompt(), HasSubstr("(JOHN) on node (3) wants to CHAT with you!"));
    EXPECT_EQ(dos::call_count(dos::service::open), opens + 2);
}

TEST_F(ChatRequest, NothingIsLookedForWithoutTheNetworkOrANodeNumber) {
    write_nodes(true);
    pcbdat_config.network = false;
    const int opens = dos::call_count(dos::service::open);
    check_chat_request();
    EXPECT_EQ(dos::call_count(dos::service::open), opens);
    // A node number that is not there is no node 0 that every record
    // without digits would ask for.
    pcbdat_config.network = true;
    savestr(pcbdat_config.node_number, "");
    check_chat_request();
    EXPECT_EQ(dos::call_count(dos::service::open), opens + 1);
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(chat.chat_check_enabled);
    // A missing file: silence.
    savestr(pcbdat_config.node_number, "2");
    std::filesystem::remove(dir.file("NODES.DAT"));
    chat.last_chat_check = 0;
    check_chat_request();
    EXPECT_EQ(sent(), "");
}

TEST_F(ChatRequest, LooksOnAcrossMidnights) {
    write_nodes(false);
    struct step {
        int day, hour, minute, second;
        bool looks;
    } steps[] = {
        {1, 23, 59, 50, true}, {2, 0, 0, 30, false}, {2, 0, 0, 50, true}, {2, 23, 59, 0, true},
        {3, 0, 0, 30, true},   {3, 0, 1, 0, false},  {3, 0, 1, 30, true},
    };
    chat.last_chat_check = 0;
    for (const step& s : steps) {
        clock.set(1991, 4, s.day, s.hour, s.minute, s.second);
        const int opens = dos::call_count(dos::service::open);
        check_chat_request();
        EXPECT_EQ(dos::call_count(dos::service::open) - opens, s.looks ? 1 : 0)
            << "day " << s.day << " " << s.hour << ":" << s.minute << ":" << s.second;
    }
    // An interval that 32 bits cannot add to the time: never a look again.
    pcbdat_config.chat_check_interval = INT32_MAX;
    clock.set(1991, 4, 3, 12, 0, 0);
    const int opens = dos::call_count(dos::service::open);
    check_chat_request();
    EXPECT_EQ(dos::call_count(dos::service::open), opens);
}

}  // namespace
