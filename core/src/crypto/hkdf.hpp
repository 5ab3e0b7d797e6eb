#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace velmoranth_core::crypto {

// The most HKDF with SHA-256 can expand to: 255 blocks of the digest's 32 bytes.
inline constexpr std::size_t hkdf_sha256_max_output = 255 * 32;

// HKDF with SHA-256 (extract, then expand to out.size() bytes). More than hkdf_sha256_max_output bytes is
// an error of invalid input, and `out` is left as it was.
util::Status hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key,
                         std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace velmoranth_core::crypto
