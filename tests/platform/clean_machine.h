// For platform tests that need the virtual PC as the program finds it at its
// start: the fixture switches the machine on afresh before each test, so
// that no test sees what another left behind, in whatever order they run in
// one process. Host settings a test changes are put back by host_setting.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/host/clock.h"
#include "platform/pc.h"

namespace platformtest {

class clean_machine : public ::testing::Test {
  protected:
    void SetUp() override { pc::power_on(); }
};

// A clean machine whose clock stands at 12:00 on 2024-05-17 and moves only
// when the test (or an idle wait) moves it: what depends on the time happens
// at the same point on every host.
class clocked_machine : public clean_machine {
  protected:
    host::manual_clock clk{2024, 5, 17, 12, 0, 0};
    void SetUp() override {
        clean_machine::SetUp();
        host::set_clock(&clk);
    }
    void TearDown() override { host::set_clock(nullptr); }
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
