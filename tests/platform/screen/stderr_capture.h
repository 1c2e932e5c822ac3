// Standard error on a temporary file for the lifetime of the capture, so
// that a test reads back what the screen's local text sink wrote there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace screentest {

class stderr_capture {
  public:
    stderr_capture() : file_(std::tmpfile()) {
        if (file_ == nullptr) return;
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~stderr_capture() {
        give_back();
        if (file_ != nullptr) std::fclose(file_);
    }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

    bool ok() const { return file_ != nullptr; }
    // Puts standard error back and returns everything written meanwhile.
    std::string text() {
        give_back();
        std::string got;
        if (file_ == nullptr) return got;
        std::fflush(file_);
        std::rewind(file_);
        for (int ch; (ch = std::fgetc(file_)) != EOF;) got += char(ch);
        return got;
    }

  private:
    void give_back() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

}  // namespace screentest
