#pragma once

// The per-format decoders behind decode_image. Each turns a whole file into 8-bit RGBA, checks the size of
// that buffer against `limit` before allocating it, and reports the library's own message on failure.

#include <cstdint>
#include <span>
#include <vector>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media::detail {

using Bytes = std::span<const std::uint8_t>;

util::Result<RgbaImage> decode_png(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_jpeg(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_gif(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_webp(Bytes bytes, std::uint64_t limit);
util::Result<RgbaImage> decode_tiff(Bytes bytes, std::uint64_t limit);

// Resizes `buffer` without letting an allocation failure escape into C code that cannot unwind.
bool try_resize(std::vector<std::uint8_t>& buffer, std::size_t size) noexcept;

}  // namespace velmoranth_core::media::detail
