// For platform tests that need the virtual PC as the program finds it at its
// start: the fixture switches the machine on afresh before each test, so
// that no test sees what another left behind, in whatever order they run in
// one process. Host settings a test changes are put back by host_setting.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/pc.h"

namespace platformtest {

class clean_machine : public ::testing::Test {
  protected:
    void SetUp() override { pc::power_on(); }
};

// Sets (or, without a value, removes) a variable of the host's environment
// for as long as it lives, and then puts back what was there before.
class host_setting {
  public:
    explicit host_setting(std::string name, std::optional<std::string> value = std::nullopt)
        : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        set(value);
    }
    ~host_setting() { set(saved_); }
    host_setting(const host_setting&) = delete;
    host_setting& operator=(const host_setting&) = delete;

    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace platformtest
