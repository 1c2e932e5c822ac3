// A fresh directory under the system's temporary directory for one test,
// removed with everything in it when the test is done, a guard that puts the
// working directory back, and the two together. The DOS layer keeps the
// current directory itself, so both tell it when they change directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dos/dos_names.h"

namespace test {

class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // The directory, with symbolic links resolved (as the working directory
    // reports it).
    const std::string& path() const { return path_; }
    // path() + "/" + rel.
    std::string file(std::string_view rel) const;

    // Plain host operations for fixtures, relative to path(); parents are made.
    void write(std::string_view rel, std::string_view bytes) const;
    std::string read(std::string_view rel) const;
    void mkdir(std::string_view rel) const;
    bool exists(std::string_view rel) const;

  private:
    std::string path_;
};

// Restores the working directory on destruction.
class cwd_guard {
  public:
    cwd_guard() : saved_(std::filesystem::current_path()) {}
    ~cwd_guard() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
        dos::names_forget_all();
    }
    cwd_guard(const cwd_guard&) = delete;
    cwd_guard& operator=(const cwd_guard&) = delete;
    const std::filesystem::path& saved() const { return saved_; }

  private:
    std::filesystem::path saved_;
};

// A temp_dir that is the working directory while it lives, so that the door's
// DOS names in a test can be short and relative.
class work_dir : public temp_dir {
  public:
    work_dir() {
        std::filesystem::current_path(path());
        dos::names_forget_all();
    }

  private:
    // A member, so that it puts the directory back before the base class
    // removes the tree.
    cwd_guard cwd_;
};

}  // namespace test
