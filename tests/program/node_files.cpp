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

std::string pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(0x80 + (static_cast<std::size_t>(seed) + i * 7) % 0x70);
    }
    return s;
}

void put(std::string& s, std::size_t offset, std::string_view what) {
    if (offset + what.size() > s.size()) throw std::out_of_range("fixture field past the end");
    s.replace(offset, what.size(), what);
}

void put16(std::string& s, std::size_t offset, std::uint16_t value) {
    const char b[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    put(s, offset, std::string_view(b, 2));
}

void put32(std::string& s, std::size_t offset, std::uint32_t value) {
    put16(s, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(s, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::string pcboard_sys_bytes() {
    std::string s = pattern(144, 1);
    put(s, 0, "-1");      // local display on
    put(s, 2, " 0");      // printer off
    put(s, 4, " 0");      // page bell off
    put(s, 6, " 0");      // alarm off
    put(s, 8, " ");       // sysop flag
    put(s, 9, "-1");      // error corrected
    put(s, 11, "Y");      // graphics
    put(s, 13, "19200");  // port speed
    put(s, 18, "2400 ");  // connect speed: remote
    put16(s, pcbsys_user_record, 2);
    put(s, pcbsys_first_name, "JOHN           ");
    put16(s, 52, 600);    // logon minute (10:00)
    put16(s, 54, 0);      // extra minutes
    put(s, 56, "10:00");  // logon time
    // More than a day: the caller has time left whenever the tests run.
    put16(s, 61, 1500);  // minutes allowed
    put16(s, 63, 500);   // daily K
    put16(s, 76, 0);     // conference minutes
    put16(s, 78, 0);     // credit minutes
    put(s, 80, "    ");  // language
    put(s, pcbsys_full_name, "JOHN DOE                 ");
    put16(s, 109, 45);  // minutes left
    // ps_conference keeps pattern bytes: the write-back must set it.
    return s;
}

std::string pcboard_dat_text(const std::map<int, std::string>& lines) {
    std::vector<std::string> all(181);
    all[1] = "PCBOARD.DAT version 14.0";  // characters 21 to 24: 14.0
    all[2] = "THE SYSOP";
    all[52] = "NONE";  // no COM port: the caller is on no line
    all[94] = "KESTREL TEST BOARD";
    all[110] = "37";
    all[111] = "0";
    for (const auto& [n, text] : lines) all.at(static_cast<std::size_t>(n)) = text;
    std::string s;
    for (std::size_t n = 1; n < all.size(); ++n) s += all[n] + "\r\n";
    return s;
}

std::string user_record_bytes(int seed, std::uint8_t last_conf) {
    std::string s = pattern(user_record_size, seed);
    put(s, 0, "JOHN DOE                 ");
    put(s, 87, "910620");                 // last date, YYMMDD
    put(s, 93, "09:30");                  // last time
    put(s, 107, std::string(1, '\x14'));  // security 20
    put(s, 185, "000000");                // never expires
    put(s, user_last_conf, std::string(1, static_cast<char>(last_conf)));
    return s;
}

std::string users_sys_bytes() {
    std::string header = pattern(40, 3);
    put(header, 39, std::string(1, '\0'));  // not updated
    std::string rec = pattern(218, 5);
    put16(rec, 105, 20);      // security
    put16(rec, 107, 12);      // calls
    put16(rec, 110, 4);       // uploads
    put16(rec, 112, 13);      // downloads
    put32(rec, 114, 100000);  // bytes today
    put32(rec, 188, 900000);  // bytes down
    put32(rec, 192, 300000);  // bytes up
    put32(rec, 214, 2);       // messages
    return header + rec;
}

std::vector<std::size_t> differing_offsets(const std::string& a, const std::string& b) {
    std::vector<std::size_t> out;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) out.push_back(i);
    }
    for (std::size_t i = common; i < std::max(a.size(), b.size()); ++i) out.push_back(i);
    return out;
}

namespace {

// The time stamp of every fixture: long before any run.
constexpr time_t fixture_time = 978307200;  // 2001-01-01 00:00 UTC

void stamp_old(const std::string& path) {
    const timespec times[2] = {{fixture_time, 0}, {fixture_time, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot stamp " + path);
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
    stamp_old(path);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The host path as a name on C:, which the door maps to the host's root.
std::string on_drive_c(const std::string& host) {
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
    std::random_device rd;
    std::mt19937 rng(rd());
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "kp-%08x", static_cast<unsigned>(rng()));
        std::error_code ec;
        if (fs::create_directory(base / name, ec)) root_ = (base / name).string();
    }
    if (root_.empty()) throw std::runtime_error("no temporary directory");
    fs::create_directory(root_ + "/NODE");
}

temp_node::~temp_node() {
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
    write_node("PCBOARD.SYS", pcboard_sys_bytes());
    write_node("USERS.SYS", users_sys_bytes());
    std::map<int, std::string> lines{{29, dos_name("USERS")}, {30, dos_name("CALLER")}};
    for (const auto& [n, text] : dat_lines) lines[n] = text;
    write_node("PCBOARD.DAT", pcboard_dat_text(lines));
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
    std::sort(names.begin(), names.end());
    return names;
}

bool temp_node::written(std::string_view name) const {
    struct stat st {};
    if (::stat(node_file(name).c_str(), &st) != 0) return false;
    return st.st_mtim.tv_sec != fixture_time || st.st_mtim.tv_nsec != 0;
}

door_run temp_node::run(std::vector<std::string> args) const {
    door_run r;
    r.args = std::move(args);
    r.env = env();
    r.cwd = root_;
    return r;
}

}  // namespace program
