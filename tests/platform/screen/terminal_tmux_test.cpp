// The local screen on a real terminal: the test runs this same test program
// in a detached tmux session of 80 x 25 as a small demo (KESTREL_SCREEN_DEMO
// set), types keys into it with send-keys, and reads the picture back with
// capture-pane: code page 437 glyphs, colours, and the PC keys the demo
// decoded and wrote on its screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_video.h"
#include "platform/hw/cpu.h"
#include "platform/hw/video_memory.h"
#include "platform/screen/screen_lib.h"
#include "platform/screen/terminal.h"
#include "support/tmux_session.h"

namespace {

// The demo: a box, a coloured line, "READY", then every key as its BIOS word
// in a window below until q (or 30 seconds) ends it. It waits as the door
// does, giving up its time slice, so the redraw and key pump at safe points
// and the idle wait on the keyboard are what keep it going.
[[noreturn]] void run_screen_demo() {
    video::screen_startup();
    if (!video::terminal_active()) std::exit(3);
    video::set_text_attribute(0x07);
    video::clear_window();
    video::write("\xDA" + std::string(20, '\xC4') + "\xBF\r\n");
    video::write("\xB3 KESTREL SCREEN DEMO\xB3\r\n");
    video::write("\xC0" + std::string(20, '\xC4') + "\xD9\r\n");
    video::goto_xy(1, 5);
    video::set_text_attribute(0x1E);
    video::write("Yellow on blue");
    video::set_text_attribute(0x07);
    // The terminal library must not have taken over what SIGINT and SIGTERM do.
    struct sigaction on_int {
    }, on_term{};
    sigaction(SIGINT, nullptr, &on_int);
    sigaction(SIGTERM, nullptr, &on_term);
    video::goto_xy(30, 5);
    video::write(on_int.sa_handler == SIG_DFL && on_term.sa_handler == SIG_DFL
                     ? "signals left alone"
                     : "signals taken");
    video::goto_xy(1, 6);
    video::write("READY");
    video::set_window(1, 8, 40, 20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::uint16_t key = 0;
        if (!bios::key_pressed(&key)) {
            cpu::registers r;
            r.ax = 0x1000;  // release the time slice
            cpu::intr(0x15, r);
            continue;
        }
        bios::read_key();
        char line[32];
        std::snprintf(line, sizeof line, "key %04X\r\n", key);
        video::write(line);
        if ((key & 0xFF) == 'q') break;
    }
    std::exit(0);  // the exit handler gives the terminal back
}

class screen_demo_environment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv("KESTREL_SCREEN_DEMO") != nullptr) run_screen_demo();
    }
};

[[maybe_unused]] ::testing::Environment* const demo_environment =
    ::testing::AddGlobalTestEnvironment(new screen_demo_environment);

std::string self_path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

TEST(ScreenTerminalTmux, DrawsTheScreenAndDecodesTheKeys) {
    if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    const std::string self = self_path();
    ASSERT_FALSE(self.empty());
    test::tmux_session tmux("demo");
    // The demo is this program with the demo switch; the filter names this
    // test so that the environment (and with it the demo) runs at all.
    const std::string command =
        "env -u LC_ALL -u KESTREL_ROWS -u KESTREL_COM1 -u KESTREL_COM2 LANG=C.UTF-8 "
        "TERM=xterm-256color "
        "KESTREL_SCREEN_DEMO=1 KESTREL_CONSOLE=tty " +
        test::shell_quoted(self) +
        " --gtest_filter=ScreenTerminalTmux.DrawsTheScreenAndDecodesTheKeys";
    ASSERT_TRUE(tmux.start(command));
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.capture();

    const std::string picture = tmux.capture();
    EXPECT_NE(picture.find("┌────────────────────┐"), std::string::npos) << picture;
    EXPECT_NE(picture.find("│ KESTREL SCREEN DEMO│"), std::string::npos) << picture;
    EXPECT_NE(picture.find("└────────────────────┘"), std::string::npos) << picture;
    EXPECT_NE(picture.find("signals left alone"), std::string::npos) << picture;

    // Yellow is bright brown: bold with the terminal's yellow, on blue.
    const std::string coloured = tmux.capture(true);
    const std::size_t at = coloured.find("Yellow on blue");
    ASSERT_NE(at, std::string::npos) << coloured;
    const std::size_t line_start = coloured.rfind('\n', at) + 1;
    const std::string before = coloured.substr(line_start, at - line_start);
    EXPECT_NE(before.find("33"), std::string::npos) << before;
    EXPECT_NE(before.find("44"), std::string::npos) << before;
    EXPECT_NE(before.find("\x1b[1m"), std::string::npos) << before;

    const struct {
        const char* key;
        const char* shown;
    } keys[] = {
        {"F1", "key 3B00"},    {"M-x", "key 2D00"},   {"Up", "key 4800"},   {"Down", "key 5000"},
        {"Left", "key 4B00"},  {"Right", "key 4D00"}, {"Home", "key 4700"}, {"PPage", "key 4900"},
        {"NPage", "key 5100"}, {"S-F1", "key 5400"},  {"F10", "key 4400"},  {"k", "key 256B"},
    };
    for (const auto& k : keys) {
        tmux.keys(k.key);
        EXPECT_TRUE(tmux.wait_for(k.shown)) << k.key << "\n" << tmux.capture();
    }
    tmux.keys("q");
    EXPECT_TRUE(tmux.wait_until_gone()) << tmux.capture();
}

}  // namespace
