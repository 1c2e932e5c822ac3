// An in-process far end for tests: the test is the caller. It pushes what the
// caller types, reads what the door sent, drops carrier, holds CTS low and
// limits how much the line takes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/serial_far_end.h"

namespace line {

class pair_far_end : public hw::serial_far_end {
  public:
    // The door's side.
    std::size_t read(std::uint8_t* buf, std::size_t max) override;
    std::size_t write(const std::uint8_t* buf, std::size_t n) override;
    bool carrier() override { return carrier_; }
    bool cts() override { return cts_; }
    bool dsr() override { return dsr_; }
    bool ring() override { return ring_; }
    // Dropping DTR after the door raised it hangs up (carrier goes).
    void set_dtr(bool on) override;
    void set_rts(bool on) override { rts_ = on; }
    int poll_fd() override { return -1; }
    void flush() override { ++flushes_; }
    bool is_modem() const override { return modem_; }

    // The test's side.
    void push(std::string_view bytes) { typed_.append(bytes); }
    // Everything the door has sent and the test has not taken yet.
    std::string take_sent();
    const std::string& sent() const { return sent_; }
    std::size_t typed_left() const { return typed_.size() - typed_pos_; }
    void drop_carrier() { carrier_ = false; }
    void raise_carrier() { carrier_ = true; }
    void set_cts(bool on) { cts_ = on; }
    void set_dsr(bool on) { dsr_ = on; }
    void set_ring(bool on) { ring_ = on; }
    // The line reports itself a modem on a real serial port (not at first).
    void set_modem(bool on) { modem_ = on; }
    // The line takes at most n more bytes until room is given again;
    // unlimited() takes everything.
    void set_room(std::size_t n) { room_ = n; }
    void unlimited() { room_ = SIZE_MAX; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    int hang_ups() const { return hang_ups_; }
    int flushes() const { return flushes_; }

  private:
    std::string typed_;
    std::size_t typed_pos_ = 0;
    std::string sent_;
    std::size_t room_ = SIZE_MAX;
    bool carrier_ = true, cts_ = true, dsr_ = true, ring_ = false;
    bool dtr_ = false, rts_ = false;
    bool modem_ = false;
    int hang_ups_ = 0, flushes_ = 0;
};

}  // namespace line
