// Key codes with a fixed meaning everywhere in the kit: what get_key returns
// (keys.h) and what the serial driver's receive service and the local
// keyboard's service act on. Here, below both, so that each says them by
// name.
#pragma once

#include <cstdint>

// The call is over: get_key's answer once it has ended, and the serial
// driver's answer to a read on a line without carrier. A caller cannot send
// it: the receive service drops it.
inline constexpr std::uint8_t key_call_ended = 0xE3;
// A key used up inside get_key.
inline constexpr std::uint8_t key_none = 0xFF;
// Ctrl-K: abort the output.
inline constexpr std::uint8_t key_abort = 0x0B;
