#include "platform/line/line_telnet.h"

// libtelnet.h uses size_t without including its header.
#include <cstddef>

#include <libtelnet.h>

namespace line {

namespace {

// What the door agrees to: it echoes and suppresses go-ahead itself, and asks
// the caller to suppress go-ahead. libtelnet refuses everything not listed.
constexpr telnet_telopt_t door_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr std::uint8_t iac = 255;
constexpr std::uint8_t cr = 13;

// The command that IAC command bytes are, for the subnegotiation filter.
enum class command_kind { sb, se, option, other };
command_kind kind_of(std::uint8_t b) {
    if (b == TELNET_SB) return command_kind::sb;
    if (b == TELNET_SE) return command_kind::se;
    if (b >= TELNET_WILL && b <= TELNET_DONT) return command_kind::option;
    return command_kind::other;
}

}  // namespace

telnet_layer::telnet_layer() {
    telnet_ = telnet_init(door_options, &telnet_layer::on_event, 0, this);
}

telnet_layer::~telnet_layer() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

void telnet_layer::on_event(telnet_t*, telnet_event_t* ev, void* self) {
    auto* me = static_cast<telnet_layer*>(self);
    switch (ev->type) {
        case TELNET_EV_DATA:
            me->take_data(reinterpret_cast<const std::uint8_t*>(ev->data.buffer), ev->data.size);
            break;
        case TELNET_EV_SEND:
            if (me->wire_ != nullptr) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(ev->data.buffer);
                me->wire_->insert(me->wire_->end(), p, p + ev->data.size);
            }
            break;
        default:
            // Commands (AYT, BREAK, ...), subnegotiations (window size, ...) and
            // protocol warnings are not the door's business.
            break;
    }
}

void telnet_layer::take_data(const std::uint8_t* p, std::size_t n) {
    if (data_ == nullptr) return;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (after_cr_ && (b == 0 || b == '\n')) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = b == cr;
        data_->push_back(b);
    }
}

void telnet_layer::offer_character_mode(std::vector<std::uint8_t>& wire) {
    if (telnet_ == nullptr) return;
    wire_ = &wire;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    wire_ = nullptr;
    // Line mode is off from the start, so libtelnet would not say so; a client
    // that starts in line mode is told plainly.
    wire.insert(wire.end(), {iac, TELNET_DONT, TELNET_TELOPT_LINEMODE});
}

void telnet_layer::receive(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& data,
                           std::vector<std::uint8_t>& wire) {
    if (telnet_ == nullptr || n == 0) return;
    data_ = &data;
    wire_ = &wire;
    pass_outside_subnegotiations(in, n);
    data_ = nullptr;
    wire_ = nullptr;
}

void telnet_layer::pass(const std::uint8_t* p, std::size_t n) {
    if (n > 0) telnet_recv(telnet_, reinterpret_cast<const char*>(p), n);
}

void telnet_layer::pass_outside_subnegotiations(const std::uint8_t* in, std::size_t n) {
    static constexpr std::uint8_t held_iac[1] = {iac};
    std::size_t run = 0;  // start of the bytes to hand on in one piece
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        switch (wire_state_) {
            case wire_state::data:
                if (b == iac) {
                    // Held back until the next byte tells whether it opens a
                    // subnegotiation.
                    pass(in + run, i - run);
                    run = i + 1;
                    wire_state_ = wire_state::iac;
                }
                break;
            case wire_state::option:
                wire_state_ = wire_state::data;
                break;
            case wire_state::iac:
            case wire_state::sub_iac: {
                const command_kind k = kind_of(b);
                if (wire_state_ == wire_state::sub_iac && (k == command_kind::se || b == iac)) {
                    // The end, or a doubled 0xFF of the subnegotiation's own.
                    wire_state_ =
                        k == command_kind::se ? wire_state::data : wire_state::subnegotiation;
                    run = i + 1;
                } else if (k == command_kind::sb) {
                    wire_state_ = wire_state::subnegotiation;
                    run = i + 1;
                } else {
                    // Any other command, also one that cuts a subnegotiation
                    // short (which the library too would take as the end):
                    // the IAC and what follows go to the library.
                    pass(held_iac, 1);
                    run = i;
                    wire_state_ = k == command_kind::option ? wire_state::option : wire_state::data;
                }
                break;
            }
            case wire_state::subnegotiation:
                if (b == iac) wire_state_ = wire_state::sub_iac;
                run = i + 1;
                break;
        }
    }
    if (wire_state_ == wire_state::data || wire_state_ == wire_state::option)
        pass(in + run, n - run);
}

void telnet_layer::send(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& wire) {
    if (telnet_ == nullptr || n == 0) return;
    wire_ = &wire;
    telnet_send(telnet_, reinterpret_cast<const char*>(in), n);
    wire_ = nullptr;
}

std::size_t telnet_layer::fits(const std::uint8_t* in, std::size_t n, std::size_t room) {
    std::size_t used = 0, i = 0;
    for (; i < n; ++i) {
        const std::size_t size = in[i] == iac ? 2 : 1;
        if (used + size > room) break;
        used += size;
    }
    return i;
}

}  // namespace line
