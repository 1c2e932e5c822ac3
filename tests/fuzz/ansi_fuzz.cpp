// Feeds arbitrary bytes from the caller's side to the local console's ANSI
// interpreter, cut into writes at the points the first bytes choose, and checks
// that the cursor never leaves the screen and the status rows stay untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/console/local_video.h"
#include "platform/hw/video_memory.h"
#include "platform/screen/screen_lib.h"
#include "platform/screen/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        video::screen_open_memory(25);
        return true;
    }();
    (void)ready;
    reset_local_video();
    video::set_window(1, 1, 80, 25);
    video::clear_window();
    video_init();
    const int status_row = local_screen.window_bottom + 1;  // 0-based row of the first status row
    video::set_window(1, 1, 80, local_screen.window_bottom);

    std::size_t pos = 0;
    while (pos < size) {
        std::size_t piece = 1 + data[pos] % 64;
        ++pos;
        if (pos + piece > size) piece = size - pos;
        console_write_text(std::string_view(reinterpret_cast<const char*>(data + pos), piece));
        pos += piece;
        if (video::where_y() < 1 || video::where_y() > local_screen.window_bottom ||
            video::where_x() < 1 || video::where_x() > 80) {
            std::abort();
        }
    }
    for (int row = status_row; row < local_screen.window_bottom + 2; ++row) {
        for (int col = 0; col < 80; ++col) {
            if (video::get_cell(row, col).ch != video::blank_char) std::abort();
        }
    }
    return 0;
}
