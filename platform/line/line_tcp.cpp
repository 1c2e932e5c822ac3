/*
 * Resolves a host name and tries its addresses in turn until one connects, then wraps that socket
 * in a far end. Each attempt waits in short polls, so a hang-up signal can end it early. Failure
 * comes back as a null pointer with the reason in the caller's string.
 */
#include "platform/line/line_tcp.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/line/line_signals.h"

namespace line {

namespace {

// How long the door waits for the far side to answer.
constexpr int connect_timeout_ms = 30000;

// Connects without blocking for good: a hang-up signal or the time-out ends
// the wait.
bool connect_within(int fd, const sockaddr* addr, socklen_t len, int& error) {
    const int flags = fcntl(fd, F_GETFL);
    // The flag is left set, so the far end receives a non-blocking socket.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, addr, len) == 0) return true;
    if (errno != EINPROGRESS) {
        error = errno;
        return false;
    }
    // 300 turns of 100 ms give each address up to 30 s; two silent addresses can take 60 s.
    for (int waited = 0; waited < connect_timeout_ms; waited += 100) {
        if (hangup_signal() != 0) {
            error = EINTR;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        // A poll interrupted by a signal also comes here, and the next turn asks hangup_signal.
        if (poll(&p, 1, 100) <= 0) continue;
        int so_error = 0;
        socklen_t so_len = sizeof so_error;
        // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &so_len);
        if (so_error == 0) return true;
        error = so_error;
        return false;
    }
    error = ETIMEDOUT;
    return false;
}

}  // namespace

std::unique_ptr<fd_far_end> connect_tcp(const std::string& host, const std::string& port,
                                        fd_far_end::options opt, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (gai != 0) {
        error = "cannot find " + host + ":" + port + " (" + gai_strerror(gai) + ")";
        return nullptr;
    }
    int fd = -1;
    int last_errno = 0;
    // A connected fd ends the loop; otherwise last_errno holds the latest failure for the message.
    for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        if (!connect_within(fd, a->ai_addr, a->ai_addrlen, last_errno)) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        error = "cannot connect to " + host + ":" + port + " (" + std::strerror(last_errno) + ")";
        return nullptr;
    }
    // The door's blocks go out as they are written.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<fd_far_end>(fd, fd, opt);
}

}  // namespace line
