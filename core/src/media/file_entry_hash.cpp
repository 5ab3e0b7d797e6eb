#include "media/file_entry_hash.hpp"

#include <array>

#include "util/sha256.hpp"

namespace velmoranth_core::media {

namespace {

// The number in the last eight bytes; a 64-bit value leaves the leading ones zero.
template <std::size_t Width>
std::array<std::uint8_t, Width> big_endian(std::uint64_t value) {
  std::array<std::uint8_t, Width> bytes{};
  for (std::size_t i = 0; i < 8; ++i) bytes[Width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

}  // namespace

std::string file_entry_hash(std::string_view path_text, std::uint64_t size, std::uint64_t modified_ms) {
  return util::sha256_hex_parts({path_text, big_endian<8>(size), big_endian<16>(modified_ms)});
}

}  // namespace velmoranth_core::media
