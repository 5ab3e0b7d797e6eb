#pragma once

#include <cstdint>
#include <span>

namespace velmoranth_core::crypto {

// HKDF with SHA-256 (extract, then expand to out.size() bytes, at most 8160).
void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace velmoranth_core::crypto
