// The pure image code that the Windows clipboard backend links, built with mingw and run under Wine.
#include <gtest/gtest.h>
#include <zlib.h>

#include "media/dib_reader.hpp"
#include "media/png_encode.hpp"

namespace media = velmoranth_core::media;

TEST(MediaCodecs, EncodesPngRowsThatInflateBack) {
  const media::RgbaImage image{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  const auto png = media::encode_png(image);
  ASSERT_TRUE(png.ok()) << png.error().full();
  const std::vector<std::uint8_t>& bytes = *png;
  ASSERT_GT(bytes.size(), 8u + 25 + 12 + 12);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  // IHDR is the first chunk; the single IDAT follows it.
  const std::size_t idat = 8 + 25;
  const std::size_t length = (std::size_t{bytes[idat + 2]} << 8) | bytes[idat + 3];
  ASSERT_EQ(std::string(bytes.begin() + idat + 4, bytes.begin() + idat + 8), "IDAT");
  EXPECT_EQ(bytes[idat + 8], 0x78);
  EXPECT_EQ(bytes[idat + 9], 0x01);
  std::vector<std::uint8_t> rows(2 * 9);
  uLongf rows_size = static_cast<uLongf>(rows.size());
  ASSERT_EQ(uncompress(rows.data(), &rows_size, bytes.data() + idat + 8, static_cast<uLong>(length)), Z_OK);
  EXPECT_EQ(rows_size, rows.size());
}

TEST(MediaCodecs, ReadsAClipboardBitmapWithItsAlpha) {
  // A 124-byte header, 1 x 1, 32 bits, uncompressed, alpha mask 0xFF000000 and no colour masks.
  std::vector<std::uint8_t> dib(124, 0);
  dib[0] = 124;
  dib[4] = 1;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = 32;
  dib[55] = 0xFF;
  dib.insert(dib.end(), {0x30, 0x20, 0x10, 0x80});
  const auto image = media::read_dib(dib, media::DibMode::Clipboard);
  ASSERT_TRUE(image.ok()) << image.error().full();
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80}));
}
