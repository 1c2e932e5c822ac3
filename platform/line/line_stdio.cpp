/*
 * Wraps descriptors 0 and 1 in one far end, trying raw mode only when input is a terminal.
 */
#include "platform/line/line_stdio.h"

#include <termios.h>
#include <unistd.h>

namespace line {

std::unique_ptr<fd_far_end> open_stdio(bool utf8) {
    fd_far_end::options opt;
    opt.own = false;
    opt.utf8 = utf8;
    auto f = std::make_unique<fd_far_end>(STDIN_FILENO, STDOUT_FILENO, opt);
    termios saved{};
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios raw = saved;
        // cfmakeraw leaves the speed alone.
        cfmakeraw(&raw);
        // A refused change is no failure: the line still opens, with nothing to restore.
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            f->restore_terminal_at_end(STDIN_FILENO, saved);
    }
    return f;
}

}  // namespace line
