#pragma once

#include <cstdint>
#include <vector>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

// PNG file bytes of an 8-bit RGBA image: IHDR (bit depth 8, colour type 6, no interlace), the rows filtered
// one by one with the filter of the smallest sum of absolute values and deflated at level 1 with a 15-bit
// window (the zlib stream always starts 78 01), then IEND; no other chunk. Fails for a side of 0, a side
// above 2^31 - 1, or a pixel buffer that is not exactly width × height × 4 bytes.
util::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

}  // namespace velmoranth_core::media
