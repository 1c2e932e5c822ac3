/*
 * Shows coloured prompts, reads the answers into the shared command line, and decides after each
 * line of output whether the page is full. The ask functions pair show_prompt with read_answer,
 * and press_enter and more_prompt build on ask. They all communicate through output.line_count,
 * which serves as both line counter and mode: a large negative value means no paging, and 1000 or
 * more means the display is stopped.
 */
#include "kit/input/prompts.h"

#include <cstdint>

#include "kit/console/local_video.h"
#include "kit/display/display_file.h"
#include "kit/display/xlat.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/texts.h"

namespace {

// Lies far below a page length, so more_prompt's test page >= line_count holds and no prompt
// appears.
constexpr std::int16_t non_stop = -30000;
constexpr std::int16_t stopped = 1000;
// Each showing of the More prompt in one pause counts; the twentieth ends
// the call.
constexpr std::int16_t more_error_limit = 20;
// Paging is off for a page length of this or less.
constexpr int min_page_length = 5;

}  // namespace

void show_prompt(std::string_view prompt, std::string_view options) {
    display_text("$YELLOW$" + pstring<80>(prompt) + " $GREEN$" + pstring<80>(options));
}

void read_answer(int width) {
    cmd.cmd_line.clear();
    get_line(cmd.cmd_line, 255);
    upper_case(cmd.cmd_line);
    if (width > 0) {
        clear_line(static_cast<int>(cmd.cmd_line.size()));
    } else {
        newline();
    }
    // "R NS" becomes "R" with paging off. A bare "NS" has no separator, so it stays as the answer,
    // which more_prompt tests for itself.
    std::size_t at = cmd.cmd_line.view().find(" NS");
    if (at == std::string_view::npos) at = cmd.cmd_line.view().find(";NS");
    if (at != std::string_view::npos && at + 3 == cmd.cmd_line.size()) {
        cmd.cmd_line.set_length(at);
        output.line_count = non_stop;
    }
}

void ask(std::string_view prompt, std::string_view options) {
    show_prompt(prompt, options);
    // The added 12 keeps the width positive even for empty texts, so read_answer takes its erasing
    // branch.
    read_answer(static_cast<int>(pstring<80>(prompt).size() + pstring<80>(options).size()) + 12);
    xlat("OSPXMORE");
    output.line_count = 1;
}

void ask_plain(std::string_view prompt, std::string_view options) {
    show_prompt(prompt, options);
    read_answer(0);
}

void ask_none(std::string_view prompt) {
    ask_plain(prompt, "(Enter)=none? ");
}

void press_enter() {
    newline();
    cmd.cmd_word.clear();
    cmd.cmd_line.clear();
    ask("Press (Enter) to continue:", "");
}

// The cursor flag must be cleared, or more_prompt could replace this count with one taken from the
// cursor row.
void force_more() {
    local_screen.cursor_moved = false;
    output.line_count = static_cast<std::int16_t>(user.user_rec.ur_page_length + 1);
}

void pause_if_needed() {
    if (user.user_rec.ur_expert != 'Y' && !door.no_pause && output.line_count >= 2 &&
        output.line_count < stopped)
        press_enter();
}

bool more_prompt() {
    check_time_limit();
    // A stopped count makes later checks return true without asking again, until line_count is set
    // lower.
    if (input.call_ended || output.line_count >= stopped) return true;
    // A display that placed the cursor itself: the page is as full as the
    // cursor is low on the caller's window.
    const int row = cursor_row();
    // With the cursor on row 10 the count becomes 11, so a page length of 23 does not prompt yet.
    if (local_screen.cursor_moved && row > 1 && row < local_screen.window_bottom &&
        output.line_count > 1 && output.line_count < 100)
        output.line_count = static_cast<std::int16_t>(row + 1);
    const int page = user.user_rec.ur_page_length;
    if (door.no_pause || page >= output.line_count || page <= min_page_length) return false;

    // The prompt reads its answer into the same command line and word, so pending commands are
    // saved here and put back after the loop.
    const pstring<255> saved_line = cmd.cmd_line;
    const pstring<128> saved_word = cmd.cmd_word;
    const pstring<30> saved_colour = output.current_colour;
    const std::int16_t saved_errors = errors.input_error_count;
    count_input_error(0);

    pstring<255> restore_line = saved_line;
    bool stop = false;
    for (;;) {
        count_input_error(more_error_limit);
        output.line_count = 1;
        if (door.run_mode != 'K') show_time_left();
        ask("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
        output.line_count = 1;
        next_word();
        const char first = cmd.cmd_word.empty() ? '\0' : cmd.cmd_word[0];
        if (first == '\0' || first == 'Y') break;
        if (first != 'N' && first != 'F' && first != '?') {
            // Any other answer is a command for later, and stops this
            // display.
            unget_word();
            // The second letter is "O", not "S", so this takes the stopping branch below, where a
            // non-empty cmd_line replaces the saved one.
            cmd.cmd_word = "NO";
        }
        if (cmd.cmd_word[0] == 'N' || input.call_ended) {
            if (cmd.cmd_word.size() > 1 && cmd.cmd_word[1] == 'S') {
                output.line_count = non_stop;
                break;
            }
            if (!cmd.cmd_line.empty()) restore_line = cmd.cmd_line;
            output.line_count = stopped;
            stop = true;
            break;
        }
        if (cmd.cmd_word == "?") display_help("OSPMORE");
        if (cmd.cmd_word[0] == 'F') cmd.cmd_line.clear();
    }

    errors.input_error_count = saved_errors;
    cmd.cmd_line = restore_line;
    cmd.cmd_word = saved_word;
    output.current_colour = saved_colour;
    // The prompt changed the caller's colour, so the interrupted display's colour is sent again.
    output_raw(saved_colour);
    local_screen.cursor_moved = false;
    return stop;
}
