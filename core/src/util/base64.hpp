#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_core::util {

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Strict decoding: length a multiple of 4, padding only at the end and only as needed, no other characters
// (no white space), and the unused bits of the last character zero, so every byte string has exactly one
// accepted text.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velmoranth_core::util
