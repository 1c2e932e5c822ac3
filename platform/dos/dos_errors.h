// The one table from host errors to DOS error codes.
#pragma once

#include <cstdint>

namespace dos {

// errno value -> DOS error code; anything unlisted is 31 (general failure).
std::uint16_t dos_error_from_host(int host_errno);

}  // namespace dos
