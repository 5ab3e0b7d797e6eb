#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmoranth_core::engine {

// The longest device name kept, in characters.
inline constexpr std::size_t max_device_name_chars = 64;

// `name` trimmed of white space and cut to max_device_name_chars characters: the form in which a device
// name is kept, this device's own and those that other devices announce.
std::string kept_device_name(std::string_view name);

}  // namespace velmoranth_core::engine
