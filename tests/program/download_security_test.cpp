// A protected display file through the whole door, as a caller on a socket
// meets it: at a pause of the allowance file the caller types the word that
// the command translation table turns into a display request, is asked for
// the password of the download security file, types a wrong one (refused)
// and then the right one (shown). What was typed is found in nothing the
// door sent or wrote. The caller then hangs up, and the end of the call
// moves PCBoard's EVENT.SYS to EVENT.BAT, as a due event asks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"
#include "support/text_checks.h"
#include "support/text_view.h"

namespace {

using program::temp_node;
using test::in_order;
using test::screen_text;
using ::testing::HasSubstr;
using ::testing::Not;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

constexpr std::string_view pause_prompt = "Press (Enter) to continue: ";
constexpr std::string_view password_prompt = "Enter password for (VAULT.TXT) access: ";

TEST(DownloadSecurity, WrongThenRightPasswordForATranslatedDisplayRequest) {
    temp_node node;
    // The caller's line on COM1; the download security file; a scheduled
    // event at 10:30 that may not cut the caller's time (the clock starts at
    // 10:45, so the event is due when the call ends).
    node.make_node({{52, "COM1"},
                    {33, node.dos_name("DLPATH.LST")},
                    {112, "-1"},
                    {113, "10:30"},
                    {114, "0"},
                    {116, "-1"}});
    // The caller's level 20 gets an allowance; its file pauses three times.
    node.write_node("RATIO.CFG", "I\r\nKestrel security test\r\n0\r\n" + node.dos_name("ALLOW") +
                                     "\r\n\r\n\r\n20 4 0 0 9000000\r\n");
    node.write_node("ALLOW",
                    "Allowance $8S$ K\r\n@WAIT@\r\nSecond page\r\n@WAIT@\r\nThird page\r\n"
                    "@WAIT@\r\nNever reached\r\n");
    // The translation names the file by its full DOS name, in the case the
    // host path has; the security record names its directory in upper case.
    const std::string vault = node.dos_name("VAULT.TXT");
    const std::string node_dir = node.dos_name("");
    // The translation table is looked for in the door's current directory.
    std::ofstream(node.root_file("OSPXMORE"), std::ios::binary)
        << "10 VAULT DISP-" << vault << "\r\n";
    node.write_node("VAULT.TXT", "The vault is open\r\n");
    std::string record_dir = node_dir;
    for (char& c : record_dir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    node.write_node("DLPATH.LST", "; the protected files\r\n" + record_dir +
                                      ",VAULT.TXT,10,OpenSesame\r\n,*.*,0,FREE\r\n");
    node.write_node("EVENT.SYS", "@ECHO THE EVENT\r\n");

    program::door_run run = node.run({node.dos_name("RATIO.CFG"), node.system_dir()});
    run.caller_fd = 3;
    run.env["KESTREL_COM1"] = "fd:3";
    run.env["KESTREL_CLOCK"] = "2024-03-05 10:45:00";
    run.env["OSPDEBUG"] = "ON";
    run.timeout = std::chrono::seconds(90);
    run.conversation = {
        {std::string(pause_prompt), "vault\r"},
        {std::string(password_prompt), "Gu3ssWork\r"},
        // The pause after the refusal.
        {std::string(pause_prompt), "\r"},
        {"Second page", ""},
        {std::string(pause_prompt), "VAULT\r"},
        {std::string(password_prompt), "opensesame\r"},
        // Hanging up at the third pause ends the call there.
        {std::string(pause_prompt), "", true},
    };
    const program::door_result res = program::run(run);
    ASSERT_EQ(res.steps_taken_at.size(), run.conversation.size()) << screen_text(res.caller);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;

    // The caller saw dots for what was typed, the refusal naming the area,
    // then, for the right password, the file.
    const std::string seen = screen_text(res.caller);
    EXPECT_TRUE(in_order(
        seen,
        {"Allowance 292 K", std::string(pause_prompt), std::string(password_prompt) + ".........\n",
         "Wrong password for (VAULT.TXT) access!\n", std::string(pause_prompt),
         "Rejected DISP request: " + vault, "Second page", std::string(pause_prompt),
         std::string(password_prompt) + "..........\n", "The vault is open\n", "Third page"}));
    EXPECT_EQ(seen.find("The vault is open"), seen.rfind("The vault is open"));
    EXPECT_THAT(seen, Not(HasSubstr("Never reached")));
    // The local screen showed the same dots.
    EXPECT_TRUE(in_order(screen_text(res.screen), {std::string(password_prompt) + ".........\n",
                                                   std::string(password_prompt) + "..........\n"}));

    // The refusal is in the caller log.
    EXPECT_THAT(node.read_node("CALLER"),
                HasSubstr("      Wrong password for (VAULT.TXT) access!"));
    EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");

    // Neither password is anywhere: not in what the caller or the local
    // screen got, nor in any file the door wrote (the capture file DEBUG.OUT,
    // the caller log, the door files), the security file aside.
    ASSERT_TRUE(node.root_exists("DEBUG.OUT"));
    std::vector<std::pair<std::string, std::string>> places = {{"the caller's bytes", res.caller},
                                                               {"standard output", res.out},
                                                               {"standard error", res.err}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(node.root())) {
        if (!entry.is_regular_file() || entry.path().filename() == "DLPATH.LST") continue;
        places.push_back(
            {entry.path().string(),
             node.read_root(std::filesystem::relative(entry.path(), node.root()).string())});
    }
    for (const char* secret : {"gu3sswork", "opensesame"}) {
        for (const auto& [where, text] : places) {
            EXPECT_EQ(lower(text).find(secret), std::string::npos) << secret << " in " << where;
        }
    }

    // The hang-up ended the call inside the door: the logoff ran and moved
    // the due event's batch file into place.
    EXPECT_THAT(res.screen, HasSubstr("Carrier Lost"));
    EXPECT_FALSE(node.node_exists("EVENT.SYS"));
    EXPECT_EQ(node.read_node("EVENT.BAT"), "@ECHO THE EVENT\r\n");
    EXPECT_TRUE(node.written("EVENT.BAT"));
    EXPECT_THAT(node.read_node("CALLER"), HasSubstr("Scheduled Event ran at 10:45"));
}

}  // namespace
