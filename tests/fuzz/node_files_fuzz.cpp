// Feeds arbitrary door files to the node tool's reader: the input is cut at
// each "\xFF\xFE" into PCBOARD.SYS, USERS.SYS, PCBOARD.DAT and the USERS file
// of a node directory, which read_node then shows by name and checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_setup.h"
#include "tools/node_files.h"

namespace {

std::string dir;

void set_up() {
    dir = fuzz::make_dir("/tmp", "kn", 8);
}

void write(const char* name, std::string_view bytes) {
    fuzz::write_file(dir + "/" + name, bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"PCBOARD.SYS", "USERS.SYS", "PCBOARD.DAT", "USERS"};
    for (const char* name : names) {
        const std::size_t cut = rest.find("\xFF\xFE");
        write(name, rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
    }
    // PCBOARD.DAT's USERS file (line 29) may name anything; the reader must
    // hold whatever it finds.
    const node_tool::node_view n = node_tool::read_node(dir);
    // Every field is built: touch them all.
    std::size_t total = 0;
    for (const auto* f : {&n.pcboard_sys, &n.users_sys, &n.pcboard_dat, &n.user_record})
        for (const auto& field : f->fields) total += field.name.size() + field.value.size();
    (void)total;
    return 0;
}
