// A door in the middle of a remote call, for the key, line and prompt tests:
// the caller on COM1 of the virtual PC (a far end that types what the test
// scripts, at the times it says, and keeps every byte the door sent with the
// time it left), the local screen in memory, a clock the test moves, and a
// caller who logged on at 13:00 with an hour to spend.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/chat.h"
#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/carrier.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/remote_call.h"
#include "kit/input/time_limits.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/serial/com_port.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/serial_far_end.h"
#include "platform/screen/terminal.h"

namespace input_test {

// The caller: bytes typed at given clock times, a carrier that drops at a
// given time, and every byte received with the clock time it arrived.
class scripted_caller : public hw::serial_far_end {
  public:
    struct typed {
        std::int64_t at_ms;
        std::string bytes;
    };
    std::vector<typed> script;  // in time order
    std::int64_t drop_at_ms = -1;
    bool modem = false;  // the line reports itself a modem on a serial port
    std::string received;
    std::vector<std::int64_t> received_ms;  // one per byte

    // Types bytes now (at the next look at the line).
    void type(std::string_view bytes) { script.push_back({0, std::string(bytes)}); }
    void type_at(std::int64_t ms, std::string_view bytes) {
        script.push_back({ms, std::string(bytes)});
    }
    std::string take() {
        std::string s = received.substr(taken_);
        taken_ = received.size();
        return s;
    }
    // Clock times (ms) at which byte b arrived.
    std::vector<std::int64_t> times_of(char b) const {
        std::vector<std::int64_t> t;
        for (std::size_t i = 0; i < received.size(); ++i)
            if (received[i] == b) t.push_back(received_ms[i]);
        return t;
    }
    // Clock time at which text had arrived whole; -1 when it never did.
    std::int64_t time_of(std::string_view text) const {
        const std::size_t at = received.find(text);
        return at == std::string::npos ? -1 : received_ms[at + text.size() - 1];
    }

    std::size_t read(std::uint8_t* buf, std::size_t max) override {
        const std::int64_t now = hw::clock_ms();
        std::size_t n = 0;
        while (next_ < script.size() && script[next_].at_ms <= now && n < max) {
            const std::string& s = script[next_].bytes;
            while (pos_ < s.size() && n < max) buf[n++] = static_cast<std::uint8_t>(s[pos_++]);
            if (pos_ == s.size()) {
                ++next_;
                pos_ = 0;
            }
        }
        return n;
    }
    std::size_t write(const std::uint8_t* buf, std::size_t n) override {
        const std::int64_t now = hw::clock_ms();
        received.append(reinterpret_cast<const char*>(buf), n);
        received_ms.insert(received_ms.end(), n, now);
        return n;
    }
    bool carrier() override { return drop_at_ms < 0 || hw::clock_ms() < drop_at_ms; }
    bool cts() override { return true; }
    bool dsr() override { return true; }
    bool ring() override { return false; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    int poll_fd() override { return -1; }
    void flush() override {}
    bool is_modem() const override { return modem; }

  private:
    std::size_t next_ = 0, pos_ = 0;
    std::size_t taken_ = 0;
};

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::set_clock(&clock);
        auto far = std::make_unique<scripted_caller>();
        caller = far.get();
        start_remote_call(std::move(far));
        start_ms = hw::clock_ms();
    }
    void TearDown() override {
        end_remote_call();
        host::set_clock(nullptr);
    }

    // Seconds since the test started, of a clock time.
    std::int64_t second_of(std::int64_t ms) const { return (ms - start_ms) / 1000; }
    // What the door sent since the last look, once it has all left.
    std::string sent() {
        com_flush();
        cpu::safe_point();
        host::current_clock().idle(2);
        cpu::safe_point();
        return caller->take();
    }

    host::manual_clock clock{1991, 4, 1, 13, 0, 0};
    scripted_caller* caller = nullptr;
    std::int64_t start_ms = 0;
};

}  // namespace input_test
