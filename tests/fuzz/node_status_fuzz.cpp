// Feeds arbitrary bytes to the door as PCBoard's node status file: the node
// list and the chat-request look read it through the record reader, with a
// caller on a remote call whose pages the first byte chooses and the node
// number the second. Whatever the file holds (short, partial records, any
// bytes), both read it to its end without passing a record or a field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "kit/console/chat.h"
#include "kit/input/remote_call.h"
#include "kit/support/heap_strings.h"
#include "platform/host/clock.h"
#include "platform/line/line_pair.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

host::manual_clock test_clock{1991, 4, 1, 13, 0, 0};
std::string file_name;

void set_up() {
    host::set_clock(&test_clock);
    // An absolute name (drive C: is the host root) that fits the 64
    // characters of a DOS name.
    file_name = fuzz::file_name(fuzz::temp_dir(40), "NS", 8, ".DAT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    const std::uint8_t node = size > 1 ? data[1] : 0;
    const std::size_t skip = size < 2 ? size : 2;
    if (!fuzz::write_file(file_name, data + skip, size - skip)) return 0;
    test_clock.set(1991, 4, 1, 13, 0, 0);
    auto far = std::make_unique<line::pair_far_end>();
    line::pair_far_end* caller = far.get();
    input_test::start_remote_call(std::move(far));
    // The caller answers every More prompt: on, then stop.
    caller->push((flags & 1) ? "\r\r\r" : "N\r");
    static constexpr std::uint8_t pages[4] = {0, 6, 10, 23};
    user.user_rec.ur_page_length = pages[(flags >> 1) & 3];
    output.ansi_mode = (flags & 8) != 0;
    pcbdat_config.keyboard_timeout = 1;
    pcbdat_config.network = true;
    pcbdat_config.chat_check_interval = 60;
    savestr(pcbdat_config.node_status_file, file_name);
    savestr(pcbdat_config.node_number, std::to_string(node % 100));

    node_list();
    check_chat_request();
    input_test::end_remote_call();
    return 0;
}
