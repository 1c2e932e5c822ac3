// The DOS file services of dos_files.h as dos_files.cpp does them; the
// public names (dos_trace.cpp) add the dos trace's line with the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace dos {

result open_untraced(std::string_view name, std::uint8_t mode);
result create_untraced(std::string_view name, std::uint16_t attributes);
result create_new_untraced(std::string_view name, std::uint16_t attributes);
result create_temporary_untraced(std::string_view directory, std::uint16_t attributes,
                                 std::string& name);
result close_untraced(std::uint16_t handle);
result read_untraced(std::uint16_t handle, void* buffer, std::uint16_t count);
result write_untraced(std::uint16_t handle, const void* buffer, std::uint16_t count);
result lseek_untraced(std::uint16_t handle, std::int32_t offset, std::uint8_t method);
result lock_untraced(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool unlock);
result remove_untraced(std::string_view name);
result rename_untraced(std::string_view from, std::string_view to);
result replace_untraced(std::string_view from, std::string_view to);

}  // namespace dos
