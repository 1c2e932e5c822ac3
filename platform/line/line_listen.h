// listen:[HOST:]PORT: the door waits for one caller and speaks telnet to it,
// so that an ordinary telnet client gets character mode and no double echo.
// Once the caller is there nobody else can connect.
#pragma once

#include <memory>
#include <string>

#include "platform/line/line_fd.h"

namespace line {

class listener {
  public:
    listener() = default;
    ~listener();
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    // Binds host:port (an empty host: every address; port 0: any free port).
    bool open(const std::string& host, const std::string& port, std::string& error);
    // The port bound; 0 when not open.
    int port() const;
    // Waits up to ms (negative: until a hang-up signal) for the caller and
    // stops listening; nullptr when no caller came. The caller's line has
    // the options opt (by default telnet, the door starting the negotiation).
    std::unique_ptr<fd_far_end> accept_caller(int ms, fd_far_end::options opt = {.telnet = true,
                                                                                 .offer = true});

  private:
    int fd_ = -1;
};

}  // namespace line
