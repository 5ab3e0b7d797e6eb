/*
 * Exercises media::decode_image with small files built in memory, so the tests read no picture
 * from disk. The helpers at the top pair an encoded file with the RGBA picture it must decode to,
 * or assemble bare PNG and JPEG headers that announce a size with next to no data behind it. The
 * tests then check the pixels of good files, the memory limit, unsupported and cut-off input, and
 * layouts peculiar to PNG, JPEG, GIF and WebP. Failures are told apart by the error text, whose
 * outer part is "image decode" and whose inner part names the cause.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "image_fixtures.hpp"
#include "media/image_decode.hpp"
#include "support/allocation_counter.hpp"

namespace media = velmoranth_core::media;
using namespace media_fixtures;
using velmoranth_test::AllocationCounter;

namespace {

// Three primaries over three mixed colours; one pixel half transparent where the format can say so.
RgbaImage sample_picture(bool with_alpha) {
  RgbaImage image{3, 2, {255, 0,   0, 255, 0, 255, 0,   255, 0,   0,   255, 255,
                         255, 255, 0, 255, 0, 255, 255, 255, 128, 128, 128, 255}};
  // Byte 7 is the alpha of the second pixel (1 * 4 + 3), the green one.
  if (with_alpha) image.pixels[7] = 128;
  return image;
}

// Gives each of the six pixels its own palette entry, so the index of a pixel is simply its
// position. That works only while the picture has no more pixels than the palette has room for.
Bytes gif_of_sample() {
  const RgbaImage image = sample_picture(false);
  std::vector<std::uint8_t> palette;
  Bytes indices;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    indices.push_back(static_cast<std::uint8_t>(i / 4));
    palette.insert(palette.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
  }
  // A GIF colour table holds a power of two entries, so the six colours are filled up with black
  // to eight, 24 bytes.
  palette.resize(8 * 3, 0);
  return gif_file(3, 2, palette, {GifFrame{0, 0, 3, 2, indices, std::nullopt, false}});
}

// The alpha is declared unassociated, meaning the colours are not multiplied by it. The half
// transparent green pixel is therefore stored as 0, 255, 0, 128 and must come back unchanged.
Bytes tiff_of_sample() {
  const RgbaImage image = sample_picture(true);
  return tiff_file(
      TiffLayout{3, 2, 8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, EXTRASAMPLE_UNASSALPHA, image.pixels});
}

struct FormatCase {
  std::string name;
  Bytes file;
  RgbaImage expected;
  // Largest difference allowed per byte; 0 demands an exact match and suits the lossless formats.
  int tolerance;
};

// Each file is encoded from the same picture it is compared with. GIF and BMP use the opaque
// variant: a GIF pixel is either clear or opaque, so an alpha of 128 could not survive there.
std::vector<FormatCase> format_cases() {
  return {
      {"png", png_file(sample_picture(true)), sample_picture(true), 0},
      // JPEG smears colour between neighbours, so its picture is one colour.
      {"jpeg", jpeg_file(uniform(16, 16, 200, 100, 50)), uniform(16, 16, 200, 100, 50), 3},
      {"gif", gif_of_sample(), sample_picture(false), 0},
      {"webp", webp_lossless_file(sample_picture(true)), sample_picture(true), 0},
      {"tiff", tiff_of_sample(), sample_picture(true), 0},
      {"bmp", bmp_file(sample_picture(false)), sample_picture(false), 0},
  };
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so the
// calling test carries on with its next case.
void expect_close(const RgbaImage& actual, const RgbaImage& expected, int tolerance,
                  const std::string& name) {
  ASSERT_EQ(actual.width, expected.width) << name;
  ASSERT_EQ(actual.height, expected.height) << name;
  // Must come before the loop, which indexes both buffers with the same i.
  ASSERT_EQ(actual.pixels.size(), expected.pixels.size()) << name;
  for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
    // The bytes are promoted to int before the subtraction, so 100 - 103 gives -3 and not a
    // wrapped value.
    ASSERT_LE(std::abs(actual.pixels[i] - expected.pixels[i]), tolerance) << name << " byte " << i;
  }
}

// Writes one PNG chunk: length, four-letter type, data, checksum. The type must point to at least
// four characters, since exactly four are copied.
void append_chunk(Bytes& out, const char* type, const Bytes& data) {
  // The length counts the data alone, without type or checksum, with the high byte first: 13 bytes
  // of data give 0, 0, 0, 13.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  // The checksum runs over type and data but not the length, which is why those two are gathered
  // in body first. With a wrong checksum the file could be refused as damaged before its size is
  // looked at.
  const auto crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// A valid PNG header for a 1-bit grey image of width × height, with a token of image data.
Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  for (const std::uint32_t side : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(side >> shift));
  }
  // The leading 1 is the bit depth. Together with the two four-byte sides these five bytes make up
  // the 13 that an IHDR chunk must have.
  header.insert(header.end(), {1, 0, 0, 0, 0});
  append_chunk(out, "IHDR", header);
  append_chunk(out, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF});
  append_chunk(out, "IEND", {});
  return out;
}

// SOI, a baseline frame header of the given precision and size with three components, and a scan header:
// all a reader needs to learn the size.
Bytes jpeg_header_only(std::uint8_t precision, std::uint16_t width, std::uint16_t height) {
  // The frame header names the height before the width, each with its high byte first: 60000 is
  // stored as 0xEA, 0x60. Swapping the pairs would go unnoticed by the square sizes used here.
  return {0xFF,
          0xD8,
          0xFF,
          0xC0,
          0x00,
          17,
          precision,
          static_cast<std::uint8_t>(height >> 8),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(width),
          3,
          1,
          0x22,
          0,
          2,
          0x11,
          1,
          3,
          0x11,
          1,
          0xFF,
          0xDA,
          0x00,
          12,
          3,
          1,
          0x00,
          2,
          0x11,
          3,
          0x11,
          0,
          63,
          0};
}

}  // namespace

// Only the bytes are handed over, with no name or format hint, so the decoder has to tell the
// format from the content.
TEST(DecodeImage, DecodesEachFormatBySignature) {
  for (const auto& c : format_cases()) {
    const auto decoded = media::decode_image(c.file);
    // Has to stop the test on failure, as *decoded below needs a result. The error in the message
    // is evaluated only when the check fails.
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().full();
    expect_close(*decoded, c.expected, c.tolerance, c.name);
  }
}

TEST(DecodeImage, ALimitBelowTheRgbaBufferRefusesEveryFormat) {
  for (const auto& c : format_cases()) {
    // The first factor is widened to 64 bits so that the whole product is. For the 3 x 2 pictures
    // it is 24, so the limit passed is 23, one byte too few.
    const std::uint64_t needed = std::uint64_t{c.expected.width} * c.expected.height * 4;
    const auto refused = media::decode_image(c.file, needed - 1);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error().outer(), "image decode") << c.name;
    EXPECT_NE(refused.error().full().find("memory limit"), std::string::npos) << refused.error().full();
  }
}

TEST(DecodeImage, HugeAnnouncedSizesAreRefusedBeforeAllocation) {
  // A few dozen bytes announce gigabytes; the refusal must come from the limit check, not from a failed or
  // successful allocation. libpng would size its row buffers for the claimed width before the first row.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"1-bit png of 65536 x 65536", png_header_only(65536, 65536)},
      {"1-bit png of 2147483647 x 1", png_header_only(0x7FFFFFFF, 1)},
      {"jpeg of 60000 x 60000", jpeg_header_only(8, 60000, 60000)},
      {"gif screen of 60000 x 60000",
       gif_file(60000, 60000, {0, 0, 0, 255, 255, 255}, {GifFrame{0, 0, 1, 1, {1}, std::nullopt, false}})},
  };
  for (const auto& [name, file] : cases) {
    AllocationCounter counter(64 << 20);
    // No limit is given, so the default of 536870912 bytes applies. The first png would need 65536
    // * 65536 * 4 = 17179869184 bytes, and the single row of the second still needs 8589934588.
    const auto result = media::decode_image(file);
    EXPECT_LT(counter.peak(), 1u << 20) << name;
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error().outer(), "image decode");
    EXPECT_NE(result.error().full().find("memory limit of 536870912 bytes"), std::string::npos)
        << name << ": " << result.error().full();
  }
}

// Two kinds of failure are kept apart: a format that is recognised but not supported is named in
// the error, while anything else is reported as unknown.
TEST(DecodeImage, OtherAndUnknownFormatsFail) {
  const std::vector<std::tuple<std::string, Bytes, std::string>> cases = {
      {"icon", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0}, "ICO"},
      {"qoi",
       {'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0xFE, 255, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       "QOI"},
      {"pnm", {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 255, 0, 0}, "PNM"},
  };
  for (const auto& [name, file, format] : cases) {
    const auto result = media::decode_image(file);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error().full(), "image decode: the " + format + " image format is not supported");
  }
  // Empty input and a PNG signature cut after three bytes must end in the same plain error; a
  // partial signature does not count as PNG.
  for (const Bytes& unknown : {Bytes{}, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{0x89, 'P', 'N'}}) {
    const auto result = media::decode_image(unknown);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(), "image decode: unknown image format");
  }
}

TEST(DecodeImage, TruncatedFilesFail) {
  for (const auto& c : format_cases()) {
    if (c.name == "jpeg") continue;  // libjpeg pads a cut-off scan with grey, like every viewer
    Bytes cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.file.size() / 2));
    const auto result = media::decode_image(cut);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().outer(), "image decode");
    // Besides the outer "image decode" there must be at least one inner error giving the cause.
    EXPECT_GE(result.error().chain().size(), 2u) << c.name;
  }
}

TEST(DecodeImage, PngLayoutsConvertToRgba8) {
  struct Case {
    std::string name;
    PngLayout layout;
    RgbaImage expected;
  };
  // Nine pixels a side is one more than the 8 x 8 block in which PNG interlacing repeats, so the
  // passes have to carry on into a second block.
  const RgbaImage picture = pattern(9, 9);
  // 16-bit samples are divided by 257 and rounded: 0x1234 is 4660 and gives 18, and 0x00FF gives
  // 1, where dropping the low byte would give 0. The 2-bit byte 0x1B holds the levels 0, 1, 2, 3,
  // which are multiplied by 85. A transparency list shorter than the palette leaves the remaining
  // entries opaque, so the third colour keeps 255. For grey, the list names one level, here 7,
  // that becomes fully clear.
  std::vector<Case> cases = {
      {"16-bit rgb scales to the nearest 8-bit value",
       {2,
        1,
        PNG_COLOR_TYPE_RGB,
        16,
        false,
        {0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x80},
        {},
        {}},
       {2, 1, {18, 128, 255, 255, 0, 1, 127, 255}}},
      {"grey spreads to rgb",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {10, 200}, {}, {}},
       {2, 1, {10, 10, 10, 255, 200, 200, 200, 255}}},
      {"2-bit grey expands",
       {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {0x1B}, {}, {}},
       {4, 1, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}}},
      {"16-bit grey with alpha",
       {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {0xFF, 0xFF, 0x80, 0x00}, {}, {}},
       {1, 1, {255, 255, 255, 128}}},
      {"palette with transparency",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 2}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 128}},
       {3, 1, {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}}},
      {"grey with a transparent level",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {7, 9}, {}, {0, 7}},
       {2, 1, {7, 7, 7, 0, 9, 9, 9, 255}}},
      {"rgb gets opaque alpha",
       {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}, {}, {}},
       {1, 1, {1, 2, 3, 255}}},
      {"interlaced rgba", {9, 9, PNG_COLOR_TYPE_RGBA, 8, true, picture.pixels, {}, {}}, picture},
  };
  // Noisy rows, so that every filter's every predictor matters, in both layouts inflated whole.
  RgbaImage noisy = pattern(13, 7);
  // The remainder is at most 250, so it fits a byte. The alpha bytes are changed as well, which
  // makes them matter to the filters too.
  for (std::size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] ^= static_cast<std::uint8_t>(i * 37 % 251);
  RgbaImage opaque = noisy;
  Bytes rgb_rows;
  for (std::size_t i = 0; i < noisy.pixels.size(); i += 4) {
    // The rgb file carries no alpha, so the expected picture has the noisy colours with alpha 255,
    // while the rgba cases expect the noisy alpha.
    opaque.pixels[i + 3] = 255;
    rgb_rows.insert(rgb_rows.end(), noisy.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                    noisy.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  // One flag at a time makes libpng use that filter for the rows instead of choosing among
  // several. The predictors look back one whole pixel, 4 bytes for rgba and 3 for rgb, hence both
  // layouts.
  const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},
                                                 {"up", PNG_FILTER_UP},     {"average", PNG_FILTER_AVG},
                                                 {"paeth", PNG_FILTER_PAETH}};
  for (const auto& [filter, flag] : filters) {
    cases.push_back({std::string("rgba rows filtered by ") + filter,
                     {13, 7, PNG_COLOR_TYPE_RGBA, 8, false, noisy.pixels, {}, {}, {}, flag}, noisy});
    cases.push_back({std::string("rgb rows filtered by ") + filter,
                     {13, 7, PNG_COLOR_TYPE_RGB, 8, false, rgb_rows, {}, {}, {}, flag}, opaque});
  }
  for (const auto& c : cases) {
    const auto decoded = media::decode_image(png_file(c.layout));
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().full();
    EXPECT_EQ(*decoded, c.expected) << c.name;
  }
}

TEST(DecodeImage, JpegGreyAndCmyk) {
  const auto grey = media::decode_image(jpeg_file(16, 16, 1, Bytes(256, 77)));
  ASSERT_TRUE(grey.ok()) << grey.error().full();
  expect_close(*grey, uniform(16, 16, 77, 77, 77), 1, "grey");

  // libjpeg writes CMYK with the Adobe marker, whose convention is inverted ink: 255 means no ink. Full
  // magenta and yellow without cyan or black is red; half black alone is mid grey.
  const std::vector<std::pair<std::array<std::uint8_t, 4>, RgbaImage>> inks = {
      {{255, 0, 0, 255}, uniform(16, 16, 255, 0, 0)},
      {{255, 255, 255, 128}, uniform(16, 16, 128, 128, 128)},
  };
  for (const auto& [ink, expected] : inks) {
    Bytes samples;
    // 256 pixels of four interleaved bytes fill the 16 x 16 picture. For the second ink, 255 * 128
    // / 255 gives the expected grey of 128.
    for (int i = 0; i < 256; ++i) samples.insert(samples.end(), ink.begin(), ink.end());
    const auto decoded = media::decode_image(jpeg_file(16, 16, 4, samples));
    ASSERT_TRUE(decoded.ok()) << decoded.error().full();
    expect_close(*decoded, expected, 3, "cmyk");
  }
}

// At 8 x 8 the picture is far below the memory limit, so the refusal has to come from the sample
// precision, which the error must name.
TEST(DecodeImage, TwelveBitJpegIsRefused) {
  const auto result = media::decode_image(jpeg_header_only(12, 8, 8));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().outer(), "image decode");
  EXPECT_NE(result.error().full().find("precision 12"), std::string::npos) << result.error().full();
}

TEST(DecodeImage, GifFirstFrameIsComposedOnTheScreen) {
  const std::vector<std::uint8_t> palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  // The first frame covers columns 1 to 2 and rows 1 to 2, with index 0 as its transparent one, so
  // pixel (2, 1) stays clear. The second frame would paint the whole screen green and must leave
  // no trace.
  const Bytes file = gif_file(4, 3, palette,
                              {GifFrame{1, 1, 2, 2, {1, 0, 2, 3}, 0, false},
                               GifFrame{0, 0, 4, 3, Bytes(12, 2), std::nullopt, false}});
  const auto decoded = media::decode_image(file);
  ASSERT_TRUE(decoded.ok()) << decoded.error().full();
  RgbaImage expected{4, 3, Bytes(48, 0)};
  const auto set = [&](int x, int y, std::array<std::uint8_t, 4> colour) {
    // Four pixels a row and four bytes a pixel: (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    std::copy(colour.begin(), colour.end(), expected.pixels.begin() + (y * 4 + x) * 4);
  };
  set(1, 1, {255, 0, 0, 255});
  set(1, 2, {0, 255, 0, 255});
  set(2, 2, {0, 0, 255, 255});
  EXPECT_EQ(*decoded, expected);  // the transparent index and the area outside the frame stay clear
}

// An interlaced GIF of 11 rows stores them in the order 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9. A
// decoder that kept this order would put row 8, level 0, where row 1 with level 80 belongs.
TEST(DecodeImage, InterlacedGifRowsLandInPlace) {
  Bytes indices;
  for (int y = 0; y < 11; ++y) indices.push_back(static_cast<std::uint8_t>(y % 4));
  const std::vector<std::uint8_t> palette = {0, 0, 0, 80, 80, 80, 160, 160, 160, 240, 240, 240};
  const auto decoded =
      media::decode_image(gif_file(1, 11, palette, {GifFrame{0, 0, 1, 11, indices, std::nullopt, true}}));
  ASSERT_TRUE(decoded.ok()) << decoded.error().full();
  for (int y = 0; y < 11; ++y)
    EXPECT_EQ(decoded->pixels[static_cast<std::size_t>(y) * 4], 80 * (y % 4)) << "row " << y;
}

TEST(DecodeImage, AnimatedWebpGivesItsFirstFrame) {
  const Bytes file = animated_webp_file({uniform(4, 4, 255, 0, 0), uniform(4, 4, 0, 0, 255)});
  const auto decoded = media::decode_image(file);
  ASSERT_TRUE(decoded.ok()) << decoded.error().full();
  EXPECT_EQ(*decoded, uniform(4, 4, 255, 0, 0));

  // A first frame smaller than the canvas lands at its offset; the rest of the canvas stays transparent,
  // whatever background colour the file names.
  const Bytes placed = animated_webp_file(
      8, 6, {PlacedFrame{uniform(4, 2, 255, 0, 0), 2, 2}, PlacedFrame{uniform(8, 6, 0, 0, 255), 0, 0}});
  const auto first = media::decode_image(placed);
  ASSERT_TRUE(first.ok()) << first.error().full();
  RgbaImage expected{8, 6, Bytes(8 * 6 * 4, 0)};
  // The 4 x 2 frame at offset (2, 2) covers rows 2 to 3 and columns 2 to 5. Only red and alpha are
  // set, as the other bytes are already 0.
  for (int y = 2; y < 4; ++y) {
    for (int x = 2; x < 6; ++x) {
      expected.pixels[(y * 8 + x) * 4] = 255;
      expected.pixels[(y * 8 + x) * 4 + 3] = 255;
    }
  }
  EXPECT_EQ(*first, expected);
}
