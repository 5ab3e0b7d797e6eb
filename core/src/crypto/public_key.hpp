#pragma once

// The P-256 public key as devices exchange it: a DER SubjectPublicKeyInfo with a named curve.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace velmoranth_core::crypto {

inline constexpr std::size_t public_key_der_size = 91;

// 0x04, x, y: the SEC1 uncompressed form of a point.
using UncompressedPoint = std::array<std::uint8_t, 65>;
using PublicKeyDer = std::array<std::uint8_t, public_key_der_size>;

// Reads exactly one SubjectPublicKeyInfo and nothing after it: algorithm id-ecPublicKey, parameters the named
// curve prime256v1 (explicit parameters are refused even when they spell out P-256), and an uncompressed or
// compressed point on the curve. Errors read "public key: " and what was wrong.
util::Result<UncompressedPoint> parse_public_key(std::span<const std::uint8_t> der);

// The 91-byte SubjectPublicKeyInfo of a point; the caller vouches that the point is on the curve.
PublicKeyDer encode_public_key(const UncompressedPoint& point);

}  // namespace velmoranth_core::crypto
