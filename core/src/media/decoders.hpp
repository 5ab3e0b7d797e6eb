#pragma once

// The per-format decoders behind decode_image. Each turns a whole file into 8-bit RGBA, checks the size of
// that buffer against `limit` before allocating it, and reports the library's own message on failure.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media::detail {

using Bytes = std::span<const std::uint8_t>;

util::Result<RgbaImage> decode_png(Bytes bytes, std::uint64_t limit);
// The common layouts of PNG (8-bit RGB without tRNS or 8-bit RGBA, not interlaced, sound chunks) with the
// pixel data inflated in one call, which runs at more than twice the pace of libpng's inflating row by row.
// Nothing for any other file or any fault, which decode_png leaves libpng to decode or to report.
std::optional<RgbaImage> decode_png_whole(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_jpeg(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_gif(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_webp(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_tiff(Bytes bytes, std::uint64_t limit);

// Resizes `buffer` without letting an allocation failure escape into C code that cannot unwind.
bool try_resize(std::vector<std::uint8_t>& buffer, std::size_t size) noexcept;

}  // namespace velmoranth_core::media::detail
