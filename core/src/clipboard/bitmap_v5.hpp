#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_core::clipboard {

inline constexpr std::size_t bitmap_v5_header_size = 124;

// Whether a raw image can be written to the clipboard: both sides at least 1 and at most 2^31 - 1 (the
// bitmap header's signed sides), exactly width × height × 4 pixel bytes, and the bitmap's pixel size within
// its 32-bit field. A write checks this before it opens the clipboard, so a bad image never empties it.
// Error: conversion_error().
util::Status check_raw_image(const media::RgbaImage& image);

// The bitmap data (CF_DIBV5) of an image that passed check_raw_image: a version 5 header (32-bit bit
// fields, sRGB, image intent), then the rows bottom-up as blue, green, red, alpha bytes; alpha is straight,
// not premultiplied.
std::vector<std::uint8_t> bitmap_v5_block(const media::RgbaImage& image);

}  // namespace velmoranth_core::clipboard
