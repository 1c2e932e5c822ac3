#include "kit/input/prompts.h"

#include <cstdint>

#include "kit/console/local_video.h"
#include "kit/console/sysop_keys.h"
#include "kit/display/display_file.h"
#include "kit/display/xlat.h"
#include "kit/door/door_state.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/texts.h"

namespace {

constexpr char enter = 13;
constexpr char backspace = 8;
constexpr char del = 127;
// The key codes of an ended call and of a key used up elsewhere.
constexpr std::uint8_t key_call_ended = 0xE3;
constexpr std::uint8_t key_none = 0xFF;

// TODO(stand-in): until line input lands, an answer is what the keyboards
// already hold (the keys typed during output first), up to Enter; with
// nothing more typed the answer ends there, as if Enter had been pressed,
// so a prompt never waits. An ended call answers with the end-of-call code.
string255 read_typed_line() {
    string255 answer;
    for (;;) {
        if (call_ended) return string255("\xE3");
        std::uint8_t key;
        if (!type_ahead.empty()) {
            key = static_cast<std::uint8_t>(type_ahead[0]);
            type_ahead.erase(0, 1);
        } else if (local_key_pressed()) {
            key = local_read_key();
            if (key == 0) {
                poll_sysop_key();
                continue;
            }
        } else {
            break;
        }
        if (key == enter) break;
        if (key == backspace || key == del) {
            if (!answer.empty()) answer.set_length(answer.size() - 1);
        } else if (key >= 32 && key != key_call_ended && key != key_none) {
            answer.push_back(static_cast<char>(key));
        }
    }
    display_raw(answer);
    return answer;
}

void show_prompt(std::string_view prompt, std::string_view options) {
    display_text("$YELLOW$" + pstring<80>(prompt) + " $GREEN$" + pstring<80>(options));
}

// The answer into cmd_line, upper-cased; a positive width erases the prompt
// line, any other ends it. A final " NS" or ";NS" is cut off and turns
// paging off.
void read_answer(int width) {
    cmd_line = read_typed_line();
    upper_case(cmd_line);
    if (width > 0) {
        clear_line(static_cast<int>(cmd_line.size()));
    } else {
        newline();
    }
    std::size_t at = cmd_line.view().find(" NS");
    if (at == std::string_view::npos) at = cmd_line.view().find(";NS");
    if (at != std::string_view::npos && at + 3 == cmd_line.size()) {
        cmd_line.set_length(at);
        line_count = -30000;
    }
}

void ask(std::string_view prompt, std::string_view options) {
    show_prompt(prompt, options);
    read_answer(static_cast<int>(pstring<80>(prompt).size() + pstring<80>(options).size()) + 12);
    xlat("OSPXMORE");
    line_count = 1;
}

}  // namespace

void force_more() {
    cursor_moved = false;
    line_count = static_cast<std::int16_t>(user_rec.ur_page_length + 1);
}

// TODO(stand-in): the answer comes from read_typed_line until line input
// lands.
void press_enter() {
    newline();
    cmd_word.clear();
    cmd_line.clear();
    ask("Press (Enter) to continue:", "");
}

// TODO(stand-in): the answer comes from read_typed_line until line input
// lands.
void ask_none(std::string_view prompt) {
    show_prompt(prompt, "(Enter)=none? ");
    read_answer(0);
}

// TODO(stand-in): until line input and the time limits land: no time-limit
// check, no resynchronising with the local cursor, no time left before the
// prompt and no count of input errors; the answer comes from
// read_typed_line.
bool more_prompt() {
    if (call_ended || line_count >= 1000) return true;
    const int page = user_rec.ur_page_length;
    if (no_pause || page >= line_count || page <= 5) return false;

    const pstring<255> saved_line = cmd_line;
    const pstring<128> saved_word = cmd_word;
    const pstring<30> saved_colour = current_colour;
    pstring<255> restore_line = saved_line;
    bool stop = false;
    for (;;) {
        line_count = 1;
        ask("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
        line_count = 1;
        next_word();
        const char first = cmd_word.empty() ? '\0' : cmd_word[0];
        if (first == '\0' || first == 'Y') break;
        if (first != 'N' && first != 'F' && first != '?') {
            unget_word();
            cmd_word = "NO";
        }
        if (cmd_word[0] == 'N' || call_ended) {
            if (cmd_word.size() > 1 && cmd_word[1] == 'S') {
                line_count = -30000;
                break;
            }
            if (!cmd_line.empty()) restore_line = cmd_line;
            line_count = 1000;
            stop = true;
            break;
        }
        if (cmd_word == "?") display_help("OSPMORE");
        if (cmd_word[0] == 'F') cmd_line.clear();
    }
    cmd_line = restore_line;
    cmd_word = saved_word;
    current_colour = saved_colour;
    output_raw(saved_colour);
    cursor_moved = false;
    return stop;
}
