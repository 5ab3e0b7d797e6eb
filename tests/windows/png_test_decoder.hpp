#pragma once

#include <cstdint>
#include <span>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_test {

// Decodes the PNG files our encoder writes (8-bit RGBA, not interlaced, any row filters) and refuses every
// other kind; it stands in for the image library that the Windows test program does not have.
velmoranth_core::util::Result<velmoranth_core::media::RgbaImage> decode_own_png(
    std::span<const std::uint8_t> bytes);

}  // namespace velmoranth_test
