// Feeds arbitrary door files to the node tool's reader: the input is cut at
// each "\xFF\xFE" into PCBOARD.SYS, USERS.SYS, PCBOARD.DAT and the USERS file
// of a node directory, which read_node then shows by name and checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "tools/node_files.h"

namespace {

std::filesystem::path dir;

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void set_up() {
    std::random_device rd;
    char name[32];
    std::snprintf(name, sizeof name, "kn%08X", rd());
    dir = std::filesystem::path("/tmp") / name;
    std::filesystem::create_directories(dir);
    std::atexit(remove_dir);
}

void write(const char* name, std::string_view bytes) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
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
    const node_tool::node_view n = node_tool::read_node(dir.string());
    // Every field is built: touch them all.
    std::size_t total = 0;
    for (const auto* f : {&n.pcboard_sys, &n.users_sys, &n.pcboard_dat, &n.user_record})
        for (const auto& field : f->fields) total += field.name.size() + field.value.size();
    (void)total;
    return 0;
}
