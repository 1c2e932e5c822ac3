// A real serial port given by its device path: raw, at the speed it was set
// to, with DTR and RTS driven and CTS, DSR, DCD and RI read through the tty's
// modem-control calls. A device without them (a pseudo-terminal) has carrier
// while it is open, and dropping DTR closes it.
#pragma once

#include <memory>
#include <string>

#include "platform/line/line_fd.h"

namespace line {

class tty_far_end : public fd_far_end {
  public:
    // Opens the device; nullptr with the reason in error when it fails.
    static std::unique_ptr<tty_far_end> open(const std::string& path, std::string& error);

    explicit tty_far_end(int fd);

    bool carrier() override;
    bool cts() override;
    bool dsr() override;
    bool ring() override;
    void set_dtr(bool on) override;
    void set_rts(bool on) override;

    // Whether the device answers the modem-control calls.
    bool has_modem_lines() const { return modem_lines_; }
    // A device with modem lines is a real serial port, with a modem on it;
    // a pseudo-terminal has none.
    bool is_modem() const override { return modem_lines_; }

  private:
    int status();

    bool modem_lines_ = false;
    bool dtr_raised_ = false;
    int status_ = 0;
    bool fresh_ = false;
    int calls_ = 0;
    long long last_us_ = 0;
};

}  // namespace line
