#include "platform/line/line_unix.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/line/line_signals.h"

namespace line {

namespace {

// How long the door waits for a host whose queue of connections is full.
constexpr int connect_timeout_ms = 30000;

}  // namespace

std::unique_ptr<fd_far_end> connect_unix(const std::string& path, fd_far_end::options opt,
                                         std::string& error) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path) {
        error =
            "the socket path must be 1 to " + std::to_string(sizeof a.sun_path - 1) + " bytes long";
        return nullptr;
    }
    std::memcpy(a.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("cannot make a socket (") + std::strerror(errno) + ")";
        return nullptr;
    }
    // A host that is there answers at once; one whose queue is full makes a
    // non-blocking connect fail with EAGAIN, and is asked again until the
    // time-out or a hang-up signal.
    int e = 0;
    for (int waited = 0;; waited += 100) {
        e = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
        if (e != EAGAIN && e != EINTR) break;
        if (hangup_signal() != 0 || waited >= connect_timeout_ms) break;
        poll(nullptr, 0, 100);
    }
    if (e != 0 && e != EISCONN) {
        close(fd);
        error = "cannot connect to " + path + " (" + std::strerror(e) + ")";
        return nullptr;
    }
    return std::make_unique<fd_far_end>(fd, fd, opt);
}

}  // namespace line
