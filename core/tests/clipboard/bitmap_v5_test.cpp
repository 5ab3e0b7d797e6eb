/*
 * Pins the byte layout of the version 5 bitmap block, reads such a block back through
 * media::read_dib, and checks which raw images check_raw_image refuses. The layout and read-back
 * tests share one 2 x 2 image whose pixels differ in colour and alpha, so swapped channels,
 * flipped rows or a lost alpha would show up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/bitmap_v5.hpp"
#include "media/dib_reader.hpp"

using namespace velmoranth_core;
using clipboard::bitmap_v5_block;
using clipboard::check_raw_image;
using media::RgbaImage;

namespace {

// Top row: opaque red, half-transparent blue. Bottom row: green at alpha 0x10, white at alpha 0.
RgbaImage two_by_two() {
  // Rows run from the top down, with the bytes of a pixel in the order red, green, blue, alpha.
  return RgbaImage{2,
                   2,
                   {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80,  //
                    0x00, 0xFF, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0x00}};
}

}  // namespace

TEST(BitmapV5Block, HasTheVersion5HeaderAndBottomUpStraightBgra) {
  const std::vector<std::uint8_t> block = bitmap_v5_block(two_by_two());
  ASSERT_EQ(block.size(), 124u + 16u);
  std::vector<std::uint8_t> header(124, 0);
  // Pairs of byte offset and 32-bit value; whatever is not set here or below must be zero. The
  // positive height at offset 8 declares bottom-up rows, and the masks from offset 40 on match
  // pixel bytes in the order blue, green, red, alpha.
  const std::vector<std::pair<std::size_t, std::uint32_t>> fields = {
      {0, 124},         {4, 2},           {8, 2},           {16, 3},          {20, 16}, {40, 0x00FF0000},
      {44, 0x0000FF00}, {48, 0x000000FF}, {52, 0xFF000000}, {56, 0x73524742}, {108, 4},
  };
  for (const auto& [at, value] : fields) {
    // Little-endian, whatever the host: 0x00FF0000 at offset 40 becomes 00 00 FF 00.
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  header[12] = 1;   // planes
  header[14] = 32;  // bits per pixel
  EXPECT_EQ(std::vector(block.begin(), block.begin() + 124), header);
  // The bottom row comes first. White at alpha 0 keeps its FF colour bytes, which shows that
  // colours are not multiplied by alpha.
  const std::vector<std::uint8_t> pixels = {0x00, 0xFF, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0x00,  //
                                            0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::vector(block.begin() + 124, block.end()), pixels);
}

TEST(BitmapV5Block, ReadsBackWithItsAlphaThroughTheClipboardBitmapReader) {
  const auto image = media::read_dib(bitmap_v5_block(two_by_two()), media::DibMode::Clipboard);
  ASSERT_TRUE(image.ok()) << image.error().full();
  EXPECT_EQ(*image, two_by_two());
}

TEST(RawImageCheck, RefusesEmptySidesWrongByteCountsAndUnrepresentableSides) {
  EXPECT_TRUE(check_raw_image(two_by_two()).ok());
  struct Case {
    const char* name;
    RgbaImage image;
  };
  // A 2 x 2 image needs 2 * 2 * 4 = 16 bytes, so 15 and 17 both fail. In the last case 0x40000000
  // * 4 * 4 is 2^34, which is 0 in 32-bit arithmetic and would then match the empty pixel list.
  const std::vector<Case> cases = {
      {"no width", RgbaImage{0, 2, {}}},
      {"no height", RgbaImage{2, 0, {}}},
      {"a byte short", RgbaImage{2, 2, std::vector<std::uint8_t>(15)}},
      {"a byte over", RgbaImage{2, 2, std::vector<std::uint8_t>(17)}},
      {"no pixels", RgbaImage{1, 1, {}}},
      {"side beyond a signed 32-bit value", RgbaImage{0x80000000u, 1, {}}},
      {"byte count that wraps to 0 in 32 bits", RgbaImage{0x40000000u, 4, {}}},
  };
  for (const Case& c : cases) {
    const util::Status status = check_raw_image(c.image);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().outer(),
              "The image or the text that was about the be transferred to/from the clipboard could not be "
              "converted to the appropriate format.")
        << c.name;
  }
}
