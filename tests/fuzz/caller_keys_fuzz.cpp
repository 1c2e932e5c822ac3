// Feeds arbitrary bytes to the door as a caller types them on the serial
// line (with the top bit of the first byte, as a telnet client sends them,
// through the far end's telnet layer first): through the UART and the kit's interrupt-driven driver
// into the key wait, the line editor (echo on and off, short and long maximums) and the prompts
// (More, the pause, the prompt without choices), on a clock that moves only while the door waits.
// The first byte chooses the caller's settings. Whatever arrives, a line never passes its maximum
// and every wait ends (the keyboard time-out ends a call whose bytes have run out).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/input/prompts.h"
#include "kit/input/remote_call.h"
#include "platform/host/clock.h"
#include "platform/line/line_pair.h"
#include "platform/line/line_telnet.h"

namespace {

host::manual_clock test_clock{1991, 4, 1, 13, 0, 0};

void set_up() {
    host::set_clock(&test_clock);
}

// A call with the settings the flags choose, the bytes' far end on COM1.
line::pair_far_end* fresh_call(std::uint8_t flags) {
    test_clock.set(1991, 4, 1, 13, 0, 0);
    auto far = std::make_unique<line::pair_far_end>();
    line::pair_far_end* caller = far.get();
    input_test::start_remote_call(std::move(far));
    door.run_mode = (flags & 1) ? 'N' : '-';
    output.ansi_mode = (flags & 2) != 0;
    pcbdat_config.allow_all_chars = (flags & 4) != 0;
    pcbdat_config.keyboard_timeout = 1;
    static constexpr std::uint8_t pages[4] = {0, 6, 10, 23};
    user.user_rec.ur_page_length = pages[(flags >> 3) & 3];
    user.user_rec.ur_expert = (flags & 32) ? 'Y' : 'N';
    // Little time left: the warnings and the time limit come into play.
    if (flags & 64) pcbsys.pcbsys_rec.ps_time_allowed.set(3);
    return caller;
}

void check_line(const string255& buffer, int max) {
    if (buffer.size() > static_cast<std::size_t>(max) && buffer != "\xE3") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    line::pair_far_end* caller = fresh_call(flags);
    if (size > 1 && (flags & 128)) {
        // In pieces of the sizes the bytes' own low bits give, as a socket
        // delivers them: the layer keeps what a piece cut in two.
        line::telnet_layer telnet;
        std::vector<std::uint8_t> typed, wire;
        for (std::size_t at = 1; at < size;) {
            const std::size_t piece = std::min<std::size_t>(1 + (data[at] & 15), size - at);
            const std::size_t before = typed.size();
            telnet.receive(data + at, piece, typed, wire);
            if (typed.size() - before > piece) std::abort();
            at += piece;
        }
        caller->push(std::string_view(reinterpret_cast<const char*>(typed.data()), typed.size()));
    } else if (size > 1) {
        caller->push(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    }

    // Prompts in turn until the bytes have run out (the next wait then
    // ends the call) or the call has ended otherwise.
    for (int round = 0; round < 64 && !input.call_ended; ++round) {
        string255 buffer;
        switch (round % 6) {
            case 0:
                output.line_count = 30;
                more_prompt();
                break;
            case 1:
                get_line(buffer, 255);
                check_line(buffer, 255);
                break;
            case 2:
                buffer = "ab";
                line_input(buffer, 3, true);
                check_line(buffer, 3);
                break;
            case 3:
                line_input(buffer, 20, false);
                check_line(buffer, 20);
                break;
            case 4:
                ask_none("Which?");
                while (!cmd.cmd_line.empty()) next_word();
                break;
            default:
                press_enter();
                break;
        }
        if (caller->typed_left() == 0 && round % 6 == 5) break;
    }
    input_test::end_remote_call();
    return 0;
}
