#include "kit/input/prompts.h"

#include <cstdint>

#include "kit/console/local_video.h"
#include "kit/input/commands.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/user_record.h"

void force_more() {
    cursor_moved = false;
    line_count = static_cast<std::int16_t>(user_rec.ur_page_length + 1);
}

// TODO(stand-in): until line input lands, the prompt is shown but no answer
// is waited for.
void press_enter() {
    newline();
    cmd_word.clear();
    cmd_line.clear();
    display_text("$YELLOW$Press (Enter) to continue: $GREEN$");
    newline();
    line_count = 1;
}
