/*
 * Builds a throwaway PCBoard node on disk for one door run and lets a test see afterwards what the
 * door did to it. The free functions make fixture bytes in memory; make_node lays them out as
 * files under a fresh temporary directory, and write_node adds or replaces single ones. Each write
 * ends by setting one fixed old time stamp, and written() later looks for a file whose stamp has
 * moved. The chosen view decides both the DOS names put into PCBOARD.DAT and the drive setting
 * that run() passes on, so the two agree.
 */
#include "program/node_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace program {

// The two names are defaults: a line in lines replaces them, and more is handed on separately to
// be laid on top.
std::string pcboard_dat_text(const std::map<int, std::string>& lines,
                             const std::map<int, std::string>& more) {
    std::map<int, std::string> given{{test::pcbdat_line::sysop_name, "THE SYSOP"},
                                     {test::pcbdat_line::board_name, "KESTREL TEST BOARD"}};
    for (const auto& [n, text] : lines) given[n] = text;
    return test::pcboard_dat_text(given, more);
}

// Starts from a filled pattern and overwrites only the fields named here, so the rest of the
// record holds non-blank bytes whose change a test can notice.
std::string user_record_bytes(std::size_t seed, std::uint8_t last_conf) {
    namespace at = test::user_rec_at;
    std::string s = test::pattern(at::size, seed);
    test::put(s, at::name, "JOHN DOE                 ");
    test::put(s, at::last_date, "910620");  // YYMMDD
    test::put(s, at::last_time, "09:30");
    test::put8(s, at::security, 20);
    test::put(s, at::expire_date, "000000");  // never expires
    test::put8(s, at::last_conf, last_conf);
    return s;
}

std::string users_sys_bytes() {
    namespace at = test::users_sys_at;
    return test::users_sys_bytes(
        test::pattern(at::header_size, 3) + test::pattern(at::record_size, 5),
        {.security = 20,
         .calls = 12,
         .uploads = 4,
         .downloads = 13,
         .bytes_today = 100000,
         .bytes_down = 900000,
         .bytes_up = 300000,
         .messages = 2});
}

namespace {

// The time stamp of every fixture: long before any run.
constexpr time_t fixture_time = 978307200;  // 2001-01-01 00:00 UTC

// Sets access and modification time alike, with zero nanoseconds, because written() compares both
// the second and the nanosecond part.
void stamp_old(const std::string& path) {
    const timespec times[2] = {{fixture_time, 0}, {fixture_time, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot stamp " + path);
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing comes before the check, so that a failed flush is caught too, and before the stamp,
    // since a late flush would move the time again.
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
    stamp_old(path);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A missing file reads as an empty string; node_exists() and root_exists() tell the two apart.
    if (!f) return {};
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The host path as a name on C:, which the door maps to the host's root.
std::string on_drive_c(const std::string& host) {
    // For example, /tmp/kp-1/NODE becomes C:\tmp\kp-1\NODE.
    std::string dos = "C:" + host;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

}  // namespace

temp_node::temp_node(dos_view view) : view_(view) {
    // Short lower-case names: the door upper-cases some of its paths and
    // finds the directory again by case-blind matching, and every DOS path
    // must stay within the door's 50 characters.
    const fs::path base = fs::canonical("/tmp");
    // A name is "kp-" and eight hex digits, so C:\tmp\kp-xxxxxxxx\NODE takes 23 characters and
    // PCBOARD.DAT below it 35.
    std::random_device rd;
    std::mt19937 rng(rd());
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "kp-%08x", static_cast<unsigned>(rng()));
        std::error_code ec;
        // create_directory gives false for a name that exists, and the loop draws another. root_
        // is set only for a directory made here, so the destructor removes no one else's.
        if (fs::create_directory(base / name, ec)) root_ = (base / name).string();
    }
    if (root_.empty()) throw std::runtime_error("no temporary directory");
    fs::create_directory(root_ + "/NODE");
}

temp_node::~temp_node() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string temp_node::root_file(std::string_view rel) const {
    return root_ + "/" + std::string(rel);
}

std::string temp_node::node_file(std::string_view name) const {
    return root_ + "/NODE/" + std::string(name);
}

std::string temp_node::system_dir() const {
    switch (view_) {
        case dos_view::c_host_path:
            return on_drive_c(root_ + "/NODE");
        case dos_view::d_root:
            return "D:\\NODE";
        case dos_view::d_node:
            return "D:\\";
    }
    return {};
}

std::string temp_node::dos_name(std::string_view name) const {
    std::string dir = system_dir();
    if (dir.back() != '\\') dir += '\\';
    return dir + std::string(name);
}

std::map<std::string, std::string> temp_node::env() const {
    switch (view_) {
        case dos_view::c_host_path:
            return {};
        case dos_view::d_root:
            return {{"KESTREL_DRIVE_D", root_}};
        case dos_view::d_node:
            return {{"KESTREL_DRIVE_D", root_ + "/NODE"}};
    }
    return {};
}

void temp_node::make_node(const std::map<int, std::string>& dat_lines,
                          std::uint8_t last_conf) const {
    // Driver line, title, the number of line 3, the three display files,
    // and a level table without the caller's level 20: the door reads it to
    // the end, shows "Security Level Not Found!" and changes no door file.
    write_file(root_file("KESTREL.CFG"),
               "Kestrel ratio configuration\r\nKestrel test node\r\n0\r\n"
               "RATIO.BAD\r\nFILES.BAD\r\nMSGS.BAD\r\n10 3 3 10 1000\r\n");
    write_node("PCBOARD.SYS", test::pcboard_sys_bytes());
    write_node("USERS.SYS", users_sys_bytes());
    // dat_lines goes in as the upper layer, so a test can replace even the USERS and caller log
    // paths set here.
    write_node("PCBOARD.DAT",
               pcboard_dat_text({{test::pcbdat_line::users_file, dos_name("USERS")},
                                 {test::pcbdat_line::caller_log, dos_name("CALLER")}},
                                dat_lines));
    // The caller's record lies between two others, at bytes 400 to 799 of 1200, so a write at the
    // wrong record number hits a neighbour.
    write_node("USERS", user_record_bytes(11, 3) + user_record_bytes(22, last_conf) +
                            user_record_bytes(33, 5));
}

void temp_node::write_node(std::string_view name, std::string_view bytes) const {
    write_file(node_file(name), bytes);
}

std::string temp_node::read_node(std::string_view name) const {
    return read_file(node_file(name));
}

bool temp_node::node_exists(std::string_view name) const {
    return fs::exists(node_file(name));
}

void temp_node::remove_node(std::string_view name) const {
    fs::remove(node_file(name));
}

std::string temp_node::read_root(std::string_view rel) const {
    return read_file(root_file(rel));
}

bool temp_node::root_exists(std::string_view rel) const {
    return fs::exists(root_file(rel));
}

std::vector<std::string> temp_node::node_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ + "/NODE")) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

bool temp_node::written(std::string_view name) const {
    struct stat st {};
    // A file that is gone counts as not written, so a test for deletion needs node_exists().
    // Rewriting the same bytes does count, as only the time is compared.
    if (::stat(node_file(name).c_str(), &st) != 0) return false;
    return st.st_mtim.tv_sec != fixture_time || st.st_mtim.tv_nsec != 0;
}

// Only fills in the description; the test may still add a caller, variables or a conversation
// before it starts the door.
door_run temp_node::run(std::vector<std::string> args) const {
    door_run r;
    r.args = std::move(args);
    r.env = env();
    r.cwd = root_;
    return r;
}

}  // namespace program
