/*
 * Builds UUID text from 16 bytes of the caller's random source, overwriting the six bits that
 * version 4 fixes.
 */
#include "platform/uuid.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "util/hex.hpp"

namespace velmoranth_core::platform {

util::Result<std::string> new_uuid_v4(RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  VM_TRY_STATUS(random.fill(bytes));
  // The low nibble stays random: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The low six bits stay random: 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::span<const std::uint8_t> all(bytes);
  return util::hex_lower(all.subspan(0, 4)) + "-" + util::hex_lower(all.subspan(4, 2)) + "-" +
         util::hex_lower(all.subspan(6, 2)) + "-" + util::hex_lower(all.subspan(8, 2)) + "-" +
         util::hex_lower(all.subspan(10, 6));
}

}  // namespace velmoranth_core::platform
