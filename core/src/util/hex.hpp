#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmoranth_core::util {

// Two lowercase hexadecimal digits per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace velmoranth_core::util
