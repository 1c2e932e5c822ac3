// The telnet layer that sits between a descriptor and the door: what the
// caller types arrives without option bytes, with CR NUL and CR LF read as one
// CR; what the door sends leaves with 0xFF doubled. The door is the host end:
// it offers to echo and to suppress go-ahead, so that an ordinary telnet
// client goes to character mode and does not echo as well, and refuses every
// other option (window size, line mode, terminal type, ...). Subnegotiations
// are dropped here, before the telnet library sees them, up to their IAC SE
// however long they run: the library keeps them in a buffer of its own that
// ends at 16 KB, and what followed went to the door as keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace line {

class telnet_layer {
  public:
    telnet_layer();
    ~telnet_layer();
    telnet_layer(const telnet_layer&) = delete;
    telnet_layer& operator=(const telnet_layer&) = delete;

    // Appends to wire the negotiation for character mode (WILL ECHO, WILL
    // SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD, DONT LINEMODE).
    void offer_character_mode(std::vector<std::uint8_t>& wire);

    // Takes n bytes from the wire: the caller's data goes to data, answers to
    // the caller's negotiation to wire.
    void receive(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& data,
                 std::vector<std::uint8_t>& wire);

    // Appends n bytes of the door's data to wire, 0xFF doubled.
    void send(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& wire);

    // How many of the n bytes fit in room bytes of wire once escaped.
    static std::size_t fits(const std::uint8_t* in, std::size_t n, std::size_t room);

  private:
    static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
    void take_data(const std::uint8_t* p, std::size_t n);
    // Hands the library the bytes of in that are not part of a
    // subnegotiation.
    void pass_outside_subnegotiations(const std::uint8_t* in, std::size_t n);
    void pass(const std::uint8_t* p, std::size_t n);

    // Where the bytes from the wire stand, between reads.
    enum class wire_state : std::uint8_t {
        data,
        iac,             // an IAC not yet handed on: an SB after it is dropped with it
        option,          // after IAC WILL, WONT, DO or DONT: the option byte
        subnegotiation,  // inside IAC SB ..., dropped
        sub_iac,         // an IAC inside a subnegotiation
    };
    wire_state wire_state_ = wire_state::data;

    telnet_t* telnet_ = nullptr;
    std::vector<std::uint8_t>* data_ = nullptr;
    std::vector<std::uint8_t>* wire_ = nullptr;
    bool after_cr_ = false;  // the last data byte was CR: a NUL or LF after it goes
};

}  // namespace line
