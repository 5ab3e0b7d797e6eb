#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmoranth_core::media {

// Shrinks (or stretches) 8-bit RGBA by area averaging to out_width × out_height, reading the source in
// place. Target column x covers the source columns from ceil(x·W/w) up to ceil((x+1)·W/w); each channel is
// the mean of the covered pixels, rounded half up. A cell that covers no whole source pixel (the source is
// narrower than the target in that direction) takes the linear blend of the two source pixels around the
// cell centre, the neighbour index clamped to the image. A source with a side of 0 gives zeros.
// `pixels` must hold at least width × height × 4 bytes; out_width and out_height must not be 0.
std::vector<std::uint8_t> area_resize(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t out_width,
                                      std::uint32_t out_height);

}  // namespace velmoranth_core::media
