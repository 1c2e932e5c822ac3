// The console choice, the row count setting, and the screen without a
// terminal: kept in memory, its text on standard error.
#include "platform/screen/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hw/video_memory.h"
#include "platform/screen/screen_lib.h"
#include "tests/platform/clean_machine.h"
#include "tests/platform/screen/stderr_capture.h"

namespace {

// A machine just switched on, with no console setting but "none" and no
// row count setting.
class ScreenConsole : public platformtest::clean_machine {
  protected:
    platformtest::host_setting console{"KESTREL_CONSOLE", "none"};
    platformtest::host_setting rows{"KESTREL_ROWS"};
};

TEST_F(ScreenConsole, Choice) {
    using video::console_choice;
    const struct {
        const char* setting;
        bool available, caller_line;
        console_choice choice;
    } cases[] = {
        {nullptr, true, false, console_choice::tty},   {nullptr, true, true, console_choice::none},
        {nullptr, false, false, console_choice::none}, {"tty", true, true, console_choice::none},
        {"TTY", true, false, console_choice::tty},     {"tty", false, false, console_choice::none},
        {"none", true, false, console_choice::none},   {"None", true, false, console_choice::none},
        {"", true, false, console_choice::tty},        {"bogus", true, true, console_choice::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(video::choose_console(c.setting, c.available, c.caller_line), c.choice)
            << (c.setting ? c.setting : "(unset)") << " available=" << c.available
            << " caller_line=" << c.caller_line;
    }
}

TEST_F(ScreenConsole, RowsSetting) {
    const struct {
        const char* setting;
        int terminal_rows;
        int rows;
    } cases[] = {
        {nullptr, 0, 25}, {nullptr, 50, 50}, {nullptr, 24, 25},      {nullptr, 80, 60},
        {"43", 0, 43},    {"43", 50, 43},    {"50", 0, 50},          {" 50 ", 0, 50},
        {"10", 0, 25},    {"100", 0, 60},    {"99999999999", 0, 60}, {"abc", 30, 30},
        {"4x", 0, 25},    {"", 43, 43},      {"-50", 0, 25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(video::rows_from_setting(c.setting, c.terminal_rows), c.rows)
            << (c.setting ? c.setting : "(unset)") << " / " << c.terminal_rows;
}

TEST_F(ScreenConsole, WithoutATerminalTheReportsGoToStandardError) {
    screentest::stderr_capture capture;
    ASSERT_TRUE(capture.ok());
    video::screen_startup();
    const bool active = video::terminal_active();
    const bool sink = video::local_text_sink();
    video::begin_local_report();
    video::write("Usage: KESTREL CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n");
    video::end_local_report();
    // The screen's own text is not a report: it stays on the screen.
    video::write("the caller's text\r\n");
    // A second start-up changes nothing.
    video::screen_startup();
    video::begin_local_report();
    video::write("done");
    video::end_local_report();
    // The sink writes in blocks: what it gathered goes out when told.
    video::flush_local_text_sink();
    const std::string got = capture.text();
    EXPECT_FALSE(active);
    EXPECT_TRUE(sink);
    EXPECT_EQ(got, "Usage: KESTREL CONFIG_FILE SYSTEM_DIR [LOCAL]\ndone");
    // The memory holds the picture all the same.
    EXPECT_EQ(video::dump_row(0), "Usage: KESTREL CONFIG_FILE SYSTEM_DIR [LOCAL]");
    EXPECT_EQ(video::dump_row(1), "the caller's text");
    EXPECT_EQ(video::dump_row(2), "done");
    EXPECT_EQ(video::rows(), 25);
    video::screen_open_memory(25);
}

TEST_F(ScreenConsole, APipeIsNotTheConsolesTerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(video::screen_console_is_caller_line(fds[0]));
    EXPECT_FALSE(video::screen_console_is_caller_line(-1));
    video::screen_caller_line_settled(fds[1], fds[1]);  // no console: nothing to give up
    EXPECT_FALSE(video::terminal_active());
    close(fds[0]);
    close(fds[1]);
    video::screen_shutdown();
    video::screen_shutdown();
}

// Runs the start-up with standard error on a file, writes, tells the screen
// where the caller's line is (on standard error itself, elsewhere, or not
// nothing said yet) and returns what reached standard error.
std::string error_text_when_caller_is(int where) {
    screentest::stderr_capture capture;
    if (!capture.ok()) return "no capture";
    // Standard error could be the caller's line.
    video::set_caller_line_test([](int fd) { return fd == 2; });
    video::screen_startup();
    video::begin_local_report();
    video::write("held\r\n");
    const bool held = video::local_text_sink_held();
    if (where == 0) {
        video::screen_caller_line_settled(2, 2);
    } else if (where == 1) {
        int p[2];
        if (pipe(p) == 0) {
            video::screen_caller_line_settled(p[0], p[1]);
            close(p[0]);
            close(p[1]);
        }
    }
    video::write("after");
    video::end_local_report();
    video::flush_local_text_sink();
    const std::string got = (held ? "" : "(not held)") + capture.text();
    video::set_caller_line_test(nullptr);
    video::screen_open_memory(25);
    return got;
}

TEST_F(ScreenConsole, StandardErrorWaitsUntilTheCallersLineIsKnown) {
    EXPECT_EQ(error_text_when_caller_is(1), "held\nafter");
}

TEST_F(ScreenConsole, StandardErrorThatIsTheCallersLineGetsNothing) {
    EXPECT_EQ(error_text_when_caller_is(0), "");
}

// Until the line layer says, held text stays back, even at the end.
TEST_F(ScreenConsole, StandardErrorOfALineNotYetOpenGetsNothing) {
    EXPECT_EQ(error_text_when_caller_is(2), "");
}

}  // namespace
