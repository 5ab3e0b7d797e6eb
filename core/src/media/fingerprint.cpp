/*
 * Shrinks a picture to a 9 × 8 grid, turns the cells grey and records in 64 bits whether each cell
 * is brighter than its right neighbour. Raw pixels go to fingerprint_of once their buffer is known
 * to be long enough; encoded bytes pass through decode_image first, and a failed decode ends in
 * nullopt.
 */
#include "media/fingerprint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "media/area_resize.hpp"
#include "media/image_decode.hpp"

namespace velmoranth_core::media {

namespace {

// Nine columns give eight neighbour pairs a row, so eight rows fill the 64 bits exactly.
constexpr std::uint32_t grid_columns = 9;
constexpr std::uint32_t grid_rows = 8;

ImageFingerprint fingerprint_of(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                std::uint32_t height) {
  const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
  const auto grid = area_resize(pixels, width, height, grid_columns, grid_rows);
  std::array<std::uint8_t, grid_columns * grid_rows> grey{};
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const float red = grid[4 * i] * (1.0f / 255.0f);
    const float green = grid[4 * i + 1] * (1.0f / 255.0f);
    const float blue = grid[4 * i + 2] * (1.0f / 255.0f);
    // Rec. 709 luma weights, applied to the stored sample values as they are; the fourth byte of a
    // cell is not read.
    const float level = std::round(255.0f * (0.2126f * red + 0.7152f * green + 0.0722f * blue));
    grey[i] = static_cast<std::uint8_t>(std::clamp(level, 0.0f, 255.0f));
  }
  std::uint64_t hash = 0;
  for (std::uint32_t y = 0; y < grid_rows; ++y) {
    for (std::uint32_t x = 0; x + 1 < grid_columns; ++x) {
      const std::size_t at = y * grid_columns + x;
      // The top-left pair ends up in bit 63 and the bottom-right pair in bit 0; equal cells give
      // 0.
      hash = (hash << 1) | (grey[at + 1] < grey[at] ? 1u : 0u);
    }
  }
  return {hash, aspect};
}

}  // namespace

std::optional<ImageFingerprint> image_fingerprint(const ClipImage& image) {
  if (const auto* raw = std::get_if<RgbaImage>(&image)) {
    const std::uint64_t width = raw->width;
    const std::uint64_t height = raw->height;
    // Dividing first keeps the product below from wrapping: two sides near 2^32 would need about
    // 2^66 bytes.
    if (width != 0 && height > std::numeric_limits<std::uint64_t>::max() / 4 / width) return std::nullopt;
    if (width * 4 * height > raw->pixels.size()) return std::nullopt;
    return fingerprint_of(raw->pixels, raw->width, raw->height);
  }
  const auto decoded = decode_image(std::get<EncodedImage>(image).bytes);
  if (!decoded) return std::nullopt;
  return fingerprint_of(decoded->pixels, decoded->width, decoded->height);
}

}  // namespace velmoranth_core::media
