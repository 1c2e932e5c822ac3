/*
 * Opens a listening TCP socket, waits on it for a connection and hands that connection over as an
 * fd_far_end. A call to open() must succeed first, since port() gives 0 and accept_caller() gives
 * nullptr without a socket. The listening descriptor is the only state they share, and
 * accept_caller() closes it on success, so another caller needs another open().
 */
#include "platform/line/line_listen.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/clock.h"
#include "platform/line/line_signals.h"

namespace line {

listener::~listener() {
    if (fd_ >= 0) close(fd_);
}

bool listener::open(const std::string& host, const std::string& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    const int gai = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
    if (gai != 0) {
        error = "cannot find " + host + ":" + port + " (" + gai_strerror(gai) + ")";
        return false;
    }
    int last_errno = 0;
    // Addresses are tried in the resolver's order until one binds and listens; if none does, the
    // error text carries the last failure only.
    for (addrinfo* a = list; a != nullptr && fd_ < 0; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) < 0 || ::listen(fd, 1) < 0) {
            last_errno = errno;
            close(fd);
            continue;
        }
        fd_ = fd;
    }
    freeaddrinfo(list);
    if (fd_ < 0) {
        error = "cannot listen on " + (host.empty() ? std::string() : host + ":") + port + " (" +
                std::strerror(last_errno) + ")";
        return false;
    }
    return true;
}

int listener::port() const {
    if (fd_ < 0) return 0;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // The socket itself is asked, so a request for port 0 yields the number the system picked.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) < 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

std::unique_ptr<fd_far_end> listener::accept_caller(int ms, fd_far_end::options opt) {
    if (fd_ < 0) return nullptr;
    const std::int64_t start_ms = host::real_monotonic_ms();
    for (;;) {
        // The listening socket is non-blocking, so a caller who vanishes between poll() and here
        // cannot hang the accept.
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
            // One caller: nobody else gets through.
            close(fd_);
            fd_ = -1;
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return std::make_unique<fd_far_end>(c, c, opt);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            return nullptr;
        if (hangup_signal() != 0) return nullptr;
        int wait = -1;
        if (ms >= 0) {
            // Time left is counted from the start, so interrupted waits do not extend it: with ms
            // 5000 and 1200 spent, the next wait is 3800.
            const std::int64_t spent = host::real_monotonic_ms() - start_ms;
            if (spent >= ms) return nullptr;
            wait = int(ms - spent);
        }
        pollfd p{fd_, POLLIN, 0};
        // The result is not needed: after a connection, timeout or signal, the loop tries
        // accept4() again, then checks for hang-up and the time.
        poll(&p, 1, wait);
    }
}

}  // namespace line
