// The door's own local screen on a real terminal: the door runs in a
// detached tmux session of 80 x 25 with no arguments, draws its usage and the
// fatal report on the sysop's screen, and a key typed there ends the
// 15-second pause of the fatal path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "program/run_door.h"
#include "support/tmux_session.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DoorOnTerminal, DrawsTheUsageAndAKeyEndsTheFatalPause) {
    if (!test::tmux_available()) GTEST_SKIP() << "no tmux";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrel-tty-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path done = dir / "exit-code";
    // The door's standard input and output are the terminal, so no caller's
    // line is set up and the terminal is the sysop's screen.
    const std::string command = "cd " + test::shell_quoted(dir.string()) +
                                " && env -u KESTREL_COM1 -u KESTREL_COM2 -u KESTREL_ROWS "
                                "-u KESTREL_CONSOLE TERM=xterm-256color LANG=C.UTF-8 " +
                                test::shell_quoted(program::door_binary()) + "; echo $? > " +
                                test::shell_quoted(done.string()) + "; sleep 30";
    test::tmux_session tmux("door");
    ASSERT_TRUE(tmux.start(command));
    ASSERT_TRUE(tmux.wait_for("Press (Enter):", 20)) << tmux.capture();
    const std::string picture = tmux.capture();
    EXPECT_NE(picture.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos)
        << picture;
    EXPECT_NE(picture.find("Example: osprey osprey.cnf c:\\pcb2 LOCAL"), std::string::npos)
        << picture;
    EXPECT_NE(picture.find("Invalid command parameters"), std::string::npos) << picture;
    EXPECT_NE(picture.find("(15 second delay) Press (Enter):"), std::string::npos) << picture;

    // The key ends the pause: the door is gone well before its 15 seconds.
    tmux.keys("Enter");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(done)) << tmux.capture();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(read_file(done), "99\n");
    const std::string err = read_file(dir / "$door.err");
    EXPECT_NE(err.find("Osprey 3.40 of 04-01-91"), std::string::npos) << err;
    EXPECT_NE(err.find("\r\n Error:  Invalid command parameters\r\n"), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

}  // namespace
