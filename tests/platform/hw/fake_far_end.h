// A far end for the serial hardware's tests: the test types bytes, reads what
// the UART sent, sets the modem lines and counts the calls made to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/serial_far_end.h"

namespace test {

struct fake_far_end : hw::serial_far_end {
    std::string typed;  // what the far end will send to the UART
    std::size_t typed_pos = 0;
    std::string sent;  // what reached the far end
    std::size_t room = SIZE_MAX;
    bool dcd = true, cts_line = true, dsr_line = true, ri = false;
    bool dtr = false, rts = false;
    int fd = -1;
    std::size_t block = hw::serial_far_end::small_transmit_block;  // transmit_block()
    int writes = 0, reads = 0, flushes = 0, hang_ups = 0;
    std::string events;  // 'w' write, 'D' DTR on, 'd' DTR off, 'f' flush

    std::size_t read(std::uint8_t* buf, std::size_t max) override {
        ++reads;
        const std::size_t n = std::min(max, typed.size() - typed_pos);
        std::copy_n(typed.data() + typed_pos, n, buf);
        typed_pos += n;
        return n;
    }
    std::size_t write(const std::uint8_t* buf, std::size_t n) override {
        ++writes;
        events += 'w';
        const std::size_t take = std::min(n, room);
        sent.append(reinterpret_cast<const char*>(buf), take);
        if (room != SIZE_MAX) room -= take;
        return take;
    }
    bool carrier() override { return dcd; }
    bool cts() override { return cts_line; }
    bool dsr() override { return dsr_line; }
    bool ring() override { return ri; }
    void set_dtr(bool on) override {
        if (dtr && !on) ++hang_ups;
        dtr = on;
        events += on ? 'D' : 'd';
    }
    void set_rts(bool on) override { rts = on; }
    int poll_fd() override { return fd; }
    std::size_t transmit_block() const override { return block; }
    void flush() override {
        ++flushes;
        events += 'f';
    }
    bool wakes_on_input = false;  // what the UART asked for last
    void wake_on_input(bool on) override { wakes_on_input = on; }

    void type(std::string_view s) { typed.append(s); }
};

}  // namespace test
