/*
 * Feeds prompts from one stacked line: next_word cuts a word off its front through split_word, and
 * unget_word puts that word back.
 */
#include "kit/input/commands.h"

#include <cstdint>

#include "kit/output/output.h"
#include "kit/support/texts.h"

constinit commands_state cmd;

void reset_commands() {
    cmd = {};
}

pstring<128> split_word(pstring<255>& line) {
    trim_left(line);
    trim_right(line);
    std::size_t end = 0;
    while (end < line.size()) {
        const auto c = static_cast<std::uint8_t>(line[end]);
        if (c < '!' || c == ';' || c == ',') break;
        ++end;
    }
    const pstring<128> word(line.view().substr(0, end));
    // The delimiter goes too: "A;B" gives A and leaves B, while ";B" gives an empty word and
    // leaves B.
    line.erase(0, end + 1);
    return word;
}

void next_word() {
    if (output.line_count >= 1000 && output.line_count <= 1999) output.line_count = 1;
    cmd.cmd_word = split_word(cmd.cmd_line);
    cmd.cmd_word_value = digits_int(cmd.cmd_word);
}

void unget_word() {
    if (!cmd.cmd_word.empty()) cmd.cmd_line = cmd.cmd_word + " " + cmd.cmd_line;
    trim_right(cmd.cmd_line);
}
