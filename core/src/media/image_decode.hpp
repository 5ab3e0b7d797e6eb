#pragma once

#include <cstdint>
#include <span>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

// Decodes a PNG, JPEG, GIF (first frame), WebP (first frame), TIFF (first page) or BMP file, chosen by
// signature, into 8-bit RGBA. 16-bit samples are scaled, grey is spread to RGB, a missing alpha is opaque.
// Every failure (unsupported or unknown format, corrupt data, more than `limit` bytes of RGBA) carries the
// outer context "image decode".
util::Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes,
                                     std::uint64_t limit = default_decode_limit);

}  // namespace velmoranth_core::media
