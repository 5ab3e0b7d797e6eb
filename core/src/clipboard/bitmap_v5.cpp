/*
 * Checks a raw RGBA image against the limits of a version 5 bitmap and writes it out as one block,
 * header first and pixels after. The check has to succeed before the block is built, because the
 * builder narrows the pixel size to 32 bits and reads the rows without testing them again.
 */
#include "clipboard/bitmap_v5.hpp"

#include <limits>

#include "clipboard/conversion_error.hpp"

namespace velmoranth_core::clipboard {

namespace {

constexpr std::uint64_t max_side = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t bi_bitfields = 3;
constexpr std::uint32_t colour_space_srgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t intent_images = 4;               // match for images

// Appends the low `bytes` bytes of the value, lowest first: 124 in four bytes becomes 7C 00 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

util::Status check_raw_image(const media::RgbaImage& image) {
  const std::uint64_t width = image.width;
  const std::uint64_t height = image.height;
  if (width == 0 || height == 0 || width > max_side || height > max_side) return conversion_error();
  // Both sides are below 2^31, so the product of the three cannot overflow 64 bits.
  const std::uint64_t pixel_bytes = width * height * 4;
  // Header and pixels together must fit in 32 bits: 32768 × 32768 × 4 = 4294967296 is refused,
  // while 32767 × 32768 × 4 = 4294836224 passes.
  if (pixel_bytes > std::numeric_limits<std::uint32_t>::max() - bitmap_v5_header_size)
    return conversion_error();
  if (image.pixels.size() != pixel_bytes) return conversion_error();
  return {};
}

std::vector<std::uint8_t> bitmap_v5_block(const media::RgbaImage& image) {
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  const auto pixel_bytes = static_cast<std::uint32_t>(row_bytes * image.height);
  std::vector<std::uint8_t> block;
  block.reserve(bitmap_v5_header_size + pixel_bytes);
  put_le(block, bitmap_v5_header_size, 4);
  put_le(block, image.width, 4);
  put_le(block, image.height, 4);  // positive: rows bottom-up
  put_le(block, 1, 2);             // planes
  put_le(block, 32, 2);            // bits per pixel
  put_le(block, bi_bitfields, 4);
  put_le(block, pixel_bytes, 4);
  put_le(block, 0, 4);  // horizontal resolution
  put_le(block, 0, 4);  // vertical resolution
  put_le(block, 0, 4);  // colours used
  put_le(block, 0, 4);  // colours important
  // The masks for red, green, blue and alpha. In a little-endian 32-bit pixel, red at bits 16 to
  // 23 is the third byte, which is why the loop below swaps red and blue.
  put_le(block, 0x00FF0000, 4);
  put_le(block, 0x0000FF00, 4);
  put_le(block, 0x000000FF, 4);
  put_le(block, 0xFF000000, 4);
  put_le(block, colour_space_srgb, 4);
  // The fields so far take 60 bytes; these 48 zeros bring the block to 108, where the intent
  // belongs.
  block.resize(block.size() + 36 + 12, 0);  // end points, gamma values
  put_le(block, intent_images, 4);
  // Fills up from 112 to 124 bytes, so the pixels start right behind the header.
  block.resize(bitmap_v5_header_size, 0);  // profile data, profile size, reserved
  // The comparison comes before the decrement, so the unsigned counter runs from height - 1 down
  // to 0 and stops there.
  for (std::size_t row = image.height; row-- > 0;) {
    const std::uint8_t* pixel = image.pixels.data() + row * row_bytes;
    for (std::size_t x = 0; x < image.width; ++x, pixel += 4) {
      block.insert(block.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
    }
  }
  return block;
}

}  // namespace velmoranth_core::clipboard
