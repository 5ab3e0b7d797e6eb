/*
 * Turns lowercase hex and plain text into byte vectors and joins byte ranges, so that expected
 * values can be spelled as literals and compared whole.
 */
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace crypto_test {

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  // Capital hex digits are refused as well: an "A" reaches the throw.
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    throw std::invalid_argument("bad hex digit in a test vector");
  };
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length in a test vector");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The first digit is the high half: "3c" gives 0x30 | 0x0c = 0x3c.
    bytes.push_back(static_cast<std::uint8_t>((nibble(hex[i]) << 4) | nibble(hex[i + 1])));
  }
  return bytes;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace crypto_test
