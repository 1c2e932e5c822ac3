/*
 * Creates a randomly named directory, keeps its resolved path and deletes the tree on destruction.
 * The operations in between turn a relative name into a host path through file(), so that path is
 * all they share. Failures to create or write throw, while the clean-up ignores errors.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test {

temp_dir::temp_dir() {
    fs::path base = fs::temp_directory_path();
    std::random_device rd;
    std::mt19937_64 rng(rd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / ("kestrel-test-" + std::to_string(rng() % 1000000000000ULL));
        std::error_code ec;
        // True only if this call made the directory; a name already taken gives false, and another
        // is tried.
        if (fs::create_directory(p, ec)) {
            path_ = fs::canonical(p).string();
            return;
        }
    }
    throw std::runtime_error("no temporary directory");
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // Read-only entries made by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Done before the increment, which is what descends into a directory, so its permissions
        // are already widened.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string temp_dir::file(std::string_view rel) const {
    return path_ + "/" + std::string(rel);
}

void temp_dir::write(std::string_view rel, std::string_view bytes) const {
    fs::path p = file(rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string temp_dir::read(std::string_view rel) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(file(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void temp_dir::mkdir(std::string_view rel) const {
    fs::create_directories(file(rel));
}

bool temp_dir::exists(std::string_view rel) const {
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link counts as existing.
    return fs::exists(fs::symlink_status(file(rel), ec));
}

}  // namespace test
