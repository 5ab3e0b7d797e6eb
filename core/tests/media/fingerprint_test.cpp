#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "image_fixtures.hpp"
#include "media/area_resize.hpp"
#include "media/fingerprint.hpp"
#include "media/png_encode.hpp"

namespace media = velmoranth_core::media;
using namespace media_fixtures;

namespace {

// The tolerance under which two pictures count as the same echo.
bool same_picture(const media::ImageFingerprint& a, const media::ImageFingerprint& b) {
  return std::popcount(a.hash ^ b.hash) <= 6 && std::abs(std::log(a.aspect / b.aspect)) < 0.03f;
}

// A 9 x 8 grey picture from its rows, so that the 9 x 8 shrink is the picture itself.
RgbaImage grey_grid(const std::array<std::array<std::uint8_t, 9>, 8>& rows) {
  RgbaImage image{9, 8, {}};
  for (const auto& row : rows) {
    for (const std::uint8_t level : row) image.pixels.insert(image.pixels.end(), {level, level, level, 255});
  }
  return image;
}

}  // namespace

TEST(AreaResize, CellsFollowCeilingBoundsAndRoundHalfUp) {
  // 10 columns into 9 cells: the first cell covers columns 0 and 1, every other cell one column.
  RgbaImage row{10, 1, {}};
  for (std::uint8_t i = 0; i < 10; ++i)
    row.pixels.insert(row.pixels.end(), {static_cast<std::uint8_t>(i * 20 + 1), 0, 0, 255});
  const auto shrunk = media::area_resize(row.pixels, 10, 1, 9, 1);
  const std::vector<std::uint8_t> reds = {11, 41, 61, 81, 101, 121, 141, 161, 181};
  for (std::size_t x = 0; x < reds.size(); ++x) EXPECT_EQ(shrunk[4 * x], reds[x]) << "cell " << x;

  // Halves round up: the mean of 0 and 1 is 1.
  EXPECT_EQ(media::area_resize(std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}, 2, 1, 1, 1),
            (std::vector<std::uint8_t>{1, 1, 1, 1}));
}

TEST(AreaResize, CellsBetweenSourcePixelsBlendTheirNeighbours) {
  // 2 columns (0 and 180) into 9 cells. Cells 0 and 4 cover a whole column; the others blend the two
  // columns around their centre, clamped at the right edge.
  const std::vector<std::uint8_t> source = {0, 0, 0, 255, 180, 180, 180, 255};
  const auto stretched = media::area_resize(source, 2, 1, 9, 1);
  const std::vector<std::uint8_t> expected = {0, 0, 10, 50, 180, 130, 170, 180, 180};
  for (std::size_t x = 0; x < expected.size(); ++x) {
    EXPECT_EQ(stretched[4 * x], expected[x]) << "cell " << x;
    EXPECT_EQ(stretched[4 * x + 3], 255) << "cell " << x;
  }
  EXPECT_EQ(media::area_resize({}, 0, 5, 9, 8), std::vector<std::uint8_t>(9 * 8 * 4, 0));
}

TEST(ImageFingerprint, HashBitsRunRowByRowFromTheTop) {
  // Row 0 darkens to the right at columns 1, 4 and 7 (bits 0100 1001); every other row brightens.
  std::array<std::array<std::uint8_t, 9>, 8> rows{};
  rows[0] = {10, 20, 15, 15, 30, 5, 6, 7, 0};
  for (std::size_t y = 1; y < 8; ++y) rows[y] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  rows[7] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const auto fingerprint = media::image_fingerprint(grey_grid(rows));
  ASSERT_TRUE(fingerprint.has_value());
  EXPECT_EQ(fingerprint->hash, 0x49000000000000FFull);
}

TEST(ImageFingerprint, GreyWeighsGreenMost) {
  // Pure red, green and blue in turn: grey 54, 182 and 18, so of the steps to the right only green to blue
  // darkens.
  RgbaImage image{9, 8, {}};
  const std::array<std::array<std::uint8_t, 4>, 3> colours = {
      {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 9; ++x)
      image.pixels.insert(image.pixels.end(), colours[x % 3].begin(), colours[x % 3].end());
  }
  const auto fingerprint = media::image_fingerprint(image);
  ASSERT_TRUE(fingerprint.has_value());
  // Per row, bits for the pairs r-g, g-b, b-r, r-g, g-b, b-r, r-g, g-b: 0100 1001 ... = 0b01001001.
  EXPECT_EQ(fingerprint->hash, 0x4949494949494949ull);
}

TEST(ImageFingerprint, UniformAndDegenerateImagesHashToZero) {
  struct Case {
    std::string name;
    RgbaImage image;
    float aspect;
  };
  const std::vector<Case> cases = {
      {"uniform", uniform(640, 480, 90, 140, 200), 640.0f / 480.0f},
      {"one pixel", uniform(1, 1, 255, 255, 255), 1.0f},
      {"width 0", {0, 7, {}}, 0.0f},
      {"height 0", {5, 0, {}}, 5.0f},
  };
  for (const auto& c : cases) {
    const auto fingerprint = media::image_fingerprint(c.image);
    ASSERT_TRUE(fingerprint.has_value()) << c.name;
    EXPECT_EQ(fingerprint->hash, 0u) << c.name;
    EXPECT_EQ(fingerprint->aspect, c.aspect) << c.name;
  }
}

TEST(ImageFingerprint, AspectIsOfTheFullImage) {
  EXPECT_EQ(media::image_fingerprint(uniform(1920, 1080, 1, 2, 3))->aspect, 1.7777778f);
  EXPECT_EQ(media::image_fingerprint(uniform(1080, 1920, 1, 2, 3))->aspect, 0.5625f);
}

TEST(ImageFingerprint, UnusableImagesHaveNone) {
  RgbaImage short_by_one = pattern(20, 10);
  short_by_one.pixels.pop_back();
  EXPECT_FALSE(media::image_fingerprint(short_by_one).has_value());
  // width × 4 × height overflows 64 bits; a wrapped product would let a small buffer through.
  EXPECT_FALSE(
      media::image_fingerprint(RgbaImage{0xFFFFFFFF, 0xFFFFFFFF, std::vector<std::uint8_t>(16)}).has_value());
  const media::EncodedImage icon{"image/x-icon", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0}};
  EXPECT_FALSE(media::image_fingerprint(icon).has_value());
}

TEST(ImageFingerprint, RawAndEncodedFormsOfOnePictureMatch) {
  const RgbaImage picture = pattern(640, 400);
  const auto raw = media::image_fingerprint(picture);
  ASSERT_TRUE(raw.has_value());
  EXPECT_NE(raw->hash, 0u);

  const auto png = media::encode_png(picture);
  ASSERT_TRUE(png.ok());
  const auto from_png = media::image_fingerprint(media::EncodedImage{"image/png", *png});
  ASSERT_TRUE(from_png.has_value());
  EXPECT_EQ(*from_png, *raw);  // lossless: the very same key

  // Lossy encodings, also under a wrong MIME text, stay within the echo tolerance.
  for (const int quality : {90, 60}) {
    const auto from_jpeg =
        media::image_fingerprint(media::EncodedImage{"image/png", jpeg_file(picture, quality)});
    ASSERT_TRUE(from_jpeg.has_value()) << quality;
    EXPECT_TRUE(same_picture(*from_jpeg, *raw))
        << quality << ": " << std::popcount(from_jpeg->hash ^ raw->hash) << " bits";
  }
  // A different picture does not.
  const auto other = media::image_fingerprint(pattern(400, 640));
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(same_picture(*other, *raw));
}
