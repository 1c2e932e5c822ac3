// A telnet caller for whole-program runs: the client side of telnet as an
// ordinary client in character mode does it, a free port on 127.0.0.1, and
// the connect made as soon as the door listens there.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "program/run_door.h"

namespace program {

namespace telnet {

constexpr std::uint8_t iac = 255, will = 251, wont = 252, do_ = 253, dont = 254, sb = 250, se = 240;
constexpr std::uint8_t opt_echo = 1, opt_sga = 3, opt_ttype = 24, opt_naws = 31, opt_linemode = 34;

}  // namespace telnet

struct negotiation {
    std::uint8_t verb;
    std::uint8_t option;
    std::size_t data_before;  // data bytes received before it
    bool operator==(const negotiation&) const = default;
};

// It wants the host to echo and to suppress go-ahead, suppresses go-ahead
// itself, and offers nothing else than what it sent at the start.
class telnet_client {
  public:
    // Takes bytes off the wire; appends answers to reply.
    void receive(const std::uint8_t* p, std::size_t n, std::string& reply) {
        wire.append(reinterpret_cast<const char*>(p), n);
        for (std::size_t i = 0; i < n; ++i) step(p[i], reply);
    }

    std::string wire;  // every byte as received
    std::string data;  // the door's bytes, telnet taken out
    std::vector<negotiation> negotiations;
    int escaped_ff = 0;  // IAC IAC pairs

  private:
    void step(std::uint8_t b, std::string& reply) {
        using namespace telnet;
        switch (state_) {
            case state::data:
                if (b == iac) {
                    state_ = state::command;
                } else {
                    data.push_back(static_cast<char>(b));
                }
                return;
            case state::command:
                if (b == iac) {
                    data.push_back('\xFF');
                    ++escaped_ff;
                    state_ = state::data;
                } else if (b >= will && b <= dont) {
                    verb_ = b;
                    state_ = state::option;
                } else if (b == sb) {
                    state_ = state::sub;
                } else {
                    state_ = state::data;  // a two-byte command
                }
                return;
            case state::option:
                negotiations.push_back({verb_, b, data.size()});
                answer(verb_, b, reply);
                state_ = state::data;
                return;
            case state::sub:
                if (b == iac) state_ = state::sub_iac;
                return;
            case state::sub_iac:
                state_ = b == se ? state::data : state::sub;
                return;
        }
    }

    static void answer(std::uint8_t verb, std::uint8_t option, std::string& reply) {
        using namespace telnet;
        auto say = [&](std::uint8_t v) {
            reply.push_back('\xFF');
            reply.push_back(static_cast<char>(v));
            reply.push_back(static_cast<char>(option));
        };
        if (verb == will) say(option == opt_echo || option == opt_sga ? do_ : dont);
        if (verb == do_) say(option == opt_sga ? will : wont);
        // WONT and DONT: the option is off, which it already is here.
    }

    enum class state { data, command, option, sub, sub_iac } state_ = state::data;
    std::uint8_t verb_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
inline int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Connects to 127.0.0.1:port as soon as the door listens there, while the
// door is still running and until the deadline; -1 when it never did.
inline int connect_when_listening(int port, const std::future<door_result>& door,
                                  std::chrono::steady_clock::time_point deadline) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    while (std::chrono::steady_clock::now() < deadline) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        ::close(s);
        if (door.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) return -1;
    }
    return -1;
}

}  // namespace program
