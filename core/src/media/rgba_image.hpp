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

// How much memory the decoding of one image may take. The limit counts our RGBA buffer and every buffer a
// library sizes by the announced picture (coefficients of a multi-scan JPEG, the pixels of a lossless WebP,
// libpng's row buffers, a TIFF strip), so that a small file cannot announce gigabytes. Fixed bookkeeping,
// row buffers that the format itself bounds (JPEG, GIF and WebP sides are below 65,536) and copies of the
// compressed data (at most the file's size) are not counted.
inline constexpr std::uint64_t default_decode_limit = 512ull * 1024 * 1024;

// The byte count of the RGBA buffer for width × height pixels, computed without overflow; an error when it
// and `library_bytes` of the decoder's own buffers exceed `limit` together. Every decoder asks this before
// it or its library allocates anything sized by the picture.
util::Result<std::size_t> rgba_buffer_size(std::uint64_t width, std::uint64_t height, std::uint64_t limit,
                                           std::uint64_t library_bytes = 0);

// The refusal rgba_buffer_size gives, for a decoder whose library finds the limit passed on its own.
util::Error memory_limit_error(std::uint64_t width, std::uint64_t height, std::uint64_t limit);

}  // namespace velmoranth_core::media
