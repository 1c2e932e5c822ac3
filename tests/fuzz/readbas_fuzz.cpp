// Feeds arbitrary bytes to READBAS as a PCBOARD.DAT-style file, read with a
// mix of line, field, number, flag and path reads chosen by the first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/door/door_state.h"
#include "kit/support/heap_strings.h"
#include "kit/support/readbas.h"
#include "support/text_capture.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

// The DOS layer's reports (a failed read, say), emptied for each input.
test::text_capture quiet;
std::string file_name;

void set_up() {
    quiet.open_as_trace();
    // An absolute name (drive C: is the host root) that fits the 64
    // characters of a DOS name.
    file_name = fuzz::file_name(fuzz::temp_dir(40), "RB", 8, ".DAT");
}

constexpr std::size_t script_max = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    quiet.text.clear();
    const std::size_t script_len = size < script_max ? size : script_max;
    const std::uint8_t* script = data;
    if (!fuzz::write_file(file_name, data + script_len, size - script_len)) return 0;
    readbas.comment_char = (script_len > 0 && (script[0] & 0x80)) ? ';' : '#';
    openfile(file_name);
    if (!readbas.last_open_ok) return 0;
    string255 text;
    std::int32_t number = 0;
    bool flag = false;
    heap_str held = nullptr;
    // Every read takes at least one byte or meets the end; the bound only
    // guards against a reader that stops doing so.
    const std::size_t bound = 2 * size + 16;
    for (std::size_t i = 0; i < bound && !readbas_eof(); ++i) {
        const std::uint8_t s = script_len ? script[i % script_len] : 0;
        const int n = 1 + (s >> 3) * 8;
        switch (s & 7) {
            case 0:
                readbas_line(text, n);
                break;
            case 1:
                readbas_line_nc(text, n);
                break;
            case 2:
                readbas_field(text, n);
                break;
            case 3:
                readbas_path(text);
                break;
            case 4:
                readbas_field_number(number);
                break;
            case 5:
                readbas_number(number);
                break;
            case 6:
                readbas_flag(flag);
                break;
            default:
                readbas_text(held);
                break;
        }
    }
    free_str(held);
    readbas_close();
    return 0;
}
