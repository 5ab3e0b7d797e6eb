#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_core::media {

// 8-bit RGBA, rows from top to bottom, 4 bytes a pixel, no padding: pixels.size() == width * height * 4.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// How much memory a decoder may give the RGBA buffer of one image. The limit counts the buffer we allocate,
// not the file's own pixel layout, so a small file of a tiny bit depth cannot announce gigabytes.
inline constexpr std::uint64_t default_decode_limit = 512ull * 1024 * 1024;

// The byte count of the RGBA buffer for width × height pixels, computed without overflow; an error when it
// exceeds `limit`. Every decoder asks this before it allocates.
util::Result<std::size_t> rgba_buffer_size(std::uint64_t width, std::uint64_t height, std::uint64_t limit);

}  // namespace velmoranth_core::media
