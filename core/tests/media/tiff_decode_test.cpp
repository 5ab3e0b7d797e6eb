/*
 * Checks what media::decode_image makes of TIFF files: 8-bit RGBA for the layouts it can read, an
 * error with a reason for the others. layout_of and the small wrappers after it describe a file as
 * a TiffLayout, tiff_file turns that into the bytes to decode, and expect_near compares the result
 * with the expected picture. The larger cases derive both the stored samples and the expected
 * pixels from one generated image, so a change to a helper on one side has to be matched on the
 * other.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "image_fixtures.hpp"
#include "media/image_decode.hpp"

namespace media = velmoranth_core::media;
using namespace media_fixtures;

namespace {

// Copies the values as they lie in memory, so in the host's byte order, just as widened and
// premultiplied_16_bit store theirs.
Bytes sixteen(std::initializer_list<std::uint16_t> values) {
  Bytes out(values.size() * 2);
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// Each 8-bit sample v as the 16-bit sample v × 257, which scales back to exactly v.
Bytes widened(const Bytes& samples) {
  Bytes out(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The factor maps the ends of the range onto each other: 0 stays 0 and 255 becomes 65535, so
    // the product fits 16 bits.
    const auto value = static_cast<std::uint16_t>(samples[i] * 257);
    std::memcpy(out.data() + 2 * i, &value, 2);
  }
  return out;
}

// Structure in every channel and every level of alpha, 0 and 255 included.
RgbaImage translucent_pattern(std::uint32_t width, std::uint32_t height) {
  RgbaImage image = pattern(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // In the 20 x 18 picture used below, pixel (0, 0) gets alpha 0 and pixel (4, 7) gets 52 +
      // 203 = 255, so both extremes are covered.
      image.pixels[(std::size_t{y} * width + x) * 4 + 3] = static_cast<std::uint8_t>((x * 13 + y * 29) % 256);
    }
  }
  return image;
}

// Leaves out the fourth byte of every pixel, for layouts that store three samples a pixel and have
// no alpha.
Bytes rgb_samples(const RgbaImage& image) {
  Bytes out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out.insert(out.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               image.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return out;
}

// 16-bit colour premultiplied by its alpha, rounded, as a writer of associated alpha stores it.
Bytes premultiplied_16_bit(const RgbaImage& image) {
  Bytes out(image.pixels.size() * 2);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const std::uint32_t alpha = image.pixels[i + 3] * 257u;
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t value = image.pixels[i + c] * 257u;
      // Adding half the divisor rounds to nearest. The largest sum, 65535 × 65535 + 32767 =
      // 4294868992, still fits 32 unsigned bits. Alpha itself is stored unmultiplied.
      const auto stored = static_cast<std::uint16_t>(c == 3 ? value : (value * alpha + 32767) / 65535);
      std::memcpy(out.data() + 2 * (i + c), &stored, 2);
    }
  }
  return out;
}

// A fully transparent pixel keeps no colour.
RgbaImage without_hidden_colour(RgbaImage image) {
  // Multiplying by alpha 0 stores every colour as 0, and no division brings it back, so pictures
  // expected from associated alpha are cleared the same way. The image is taken by value: the
  // caller's pattern keeps its colours for the unassociated cases.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] == 0) image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 0;
  }
  return image;
}

// Gives the stored order for a bottom-up file: the picture's last row comes first, and the pixels
// within a row keep their places.
RgbaImage rows_reversed(const RgbaImage& image) {
  RgbaImage out = image;
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(out.pixels.data() + y * stride, image.pixels.data() + (image.height - 1 - y) * stride,
                stride);
  }
  return out;
}

// A palette of `entries` colours, black but for the listed ones.
std::vector<std::uint16_t> colour_map(
    std::size_t entries, const std::vector<std::pair<std::size_t, std::array<std::uint8_t, 3>>>& colours) {
  // All reds come first, then all greens, then all blues, as TIFF lays out a colour map. With 16
  // entries, colour 15 has its red at 15, its green at 31 and its blue at 47.
  std::vector<std::uint16_t> map(entries * 3, 0);
  for (const auto& [index, colour] : colours) {
    for (std::size_t c = 0; c < 3; ++c)
      map[c * entries + index] = static_cast<std::uint16_t>(colour[c] * 257);
  }
  return map;
}

// Every layout starts out as unsigned integers, with the members not listed here left at their
// defaults; cases that need tiles, planes, a palette or compression set those afterwards.
TiffLayout layout_of(std::uint32_t width, std::uint32_t height, int bits, int samples, int photometric,
                     std::optional<int> extra_sample, Bytes data) {
  return TiffLayout{width,        height,         bits, samples, photometric, SAMPLEFORMAT_UINT,
                    extra_sample, std::move(data)};
}

// One character a pixel, row after row: 'W' white, 'B' black.
RgbaImage black_and_white(std::uint32_t width, std::uint32_t height, std::string_view pixels) {
  // Starting from white, only 'B' changes a pixel, and alpha stays 255. The string must not be
  // longer than width × height, since the index is not checked.
  RgbaImage image = uniform(width, height, 255, 255, 255);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] == 'B') image.pixels[i * 4] = image.pixels[i * 4 + 1] = image.pixels[i * 4 + 2] = 0;
  }
  return image;
}

// TIFF wants tile sides in multiples of 16. A 20 x 18 picture then takes 2 x 2 tiles, and the last
// one holds only 4 columns and 2 rows of it.
TiffLayout in_tiles(TiffLayout layout) {
  layout.tile_side = 16;
  return layout;
}

// The data passed in stays interleaved by pixel: {10, 7, 200, 9} below means greys 10 and 200 with
// extra samples 7 and 9.
TiffLayout in_separate_planes(TiffLayout layout) {
  layout.separate_planes = true;
  return layout;
}

// Sets only the tag. The caller passes the rows already reversed, so a decoder that ignored the
// orientation would return the picture upside down.
TiffLayout bottom_up(TiffLayout layout) {
  layout.orientation = ORIENTATION_BOTLEFT;
  return layout;
}

struct TiffCase {
  std::string name;
  TiffLayout layout;
  RgbaImage expected;
  // Largest difference allowed in any one channel; 0 asks for exact bytes.
  int tolerance = 0;
};

std::vector<TiffCase> layout_cases() {
  const RgbaImage translucent = translucent_pattern(20, 18);
  const RgbaImage opaque = pattern(5, 3);
  // The small cases can be worked out by hand. A 16-bit 0x8000 is 127.5 on the 8-bit scale and
  // rounds up to 128. Associated red 64 under alpha 128 is 64 × 255 / 128 = 127.5, again 128. The
  // byte 0x1B holds the 2-bit levels 0, 1, 2, 3, each worth 85. The bytes 0xA0 0x40 hold ten 1-bit
  // pixels and six bits of padding at the end of the row.
  std::vector<TiffCase> cases = {
      {"8-bit grey",
       layout_of(2, 1, 8, 1, PHOTOMETRIC_MINISBLACK, std::nullopt, {10, 200}),
       {2, 1, {10, 10, 10, 255, 200, 200, 200, 255}}},
      {"white is zero",
       layout_of(1, 1, 8, 1, PHOTOMETRIC_MINISWHITE, std::nullopt, {0}),
       {1, 1, {255, 255, 255, 255}}},
      {"16-bit rgba keeps unassociated alpha",
       layout_of(1, 1, 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, sixteen({0xFFFF, 0, 0x8080, 0x8000})),
       {1, 1, {255, 0, 128, 128}}},
      {"associated alpha is divided out",
       layout_of(1, 1, 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, {64, 0, 32, 128}),
       {1, 1, {128, 0, 64, 128}}},
      // Cut to 8 bits first (alphas 5 and 1), the first red would come out 102 and the second 0.
      {"16-bit associated alpha is divided out before the cut to 8 bits",
       layout_of(2, 1, 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA,
                 sixteen({640, 640, 0, 1280, 100, 300, 300, 300})),
       {2, 1, {128, 128, 0, 5, 85, 255, 255, 1}}},
      {"16-bit associated alpha over a picture",
       layout_of(20, 18, 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, premultiplied_16_bit(translucent)),
       without_hidden_colour(translucent), 1},
      {"2-bit grey",
       layout_of(4, 1, 2, 1, PHOTOMETRIC_MINISBLACK, std::nullopt, {0x1B}),
       {4, 1, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}}},
      {"1-bit black is zero, uncompressed",
       layout_of(10, 1, 1, 1, PHOTOMETRIC_MINISBLACK, std::nullopt, {0xA0, 0x40}),
       black_and_white(10, 1, "WBWBBBBBBW")},
      {"cmyk",
       layout_of(3, 1, 8, 4, PHOTOMETRIC_SEPARATED, std::nullopt, {0, 255, 255, 0, 0, 0, 0, 128, 0, 0, 0, 0}),
       {3, 1, {255, 0, 0, 255, 127, 127, 127, 255, 255, 255, 255, 255}},
       1},
      {"8-bit rgba in tiles, the last ones partly outside",
       in_tiles(layout_of(20, 18, 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, translucent.pixels)),
       translucent},
      {"16-bit associated alpha in tiles",
       in_tiles(layout_of(20, 18, 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA,
                          premultiplied_16_bit(translucent))),
       without_hidden_colour(translucent), 1},
      {"8-bit rgba in separate planes",
       in_separate_planes(
           layout_of(20, 18, 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, translucent.pixels)),
       translucent},
      // libtiff does not take an unspecified extra sample beside grey as alpha, and hands over no plane for
      // it.
      {"grey and an unspecified extra sample in separate planes",
       in_separate_planes(
           layout_of(2, 1, 8, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNSPECIFIED, {10, 7, 200, 9})),
       {2, 1, {10, 10, 10, 255, 200, 200, 200, 255}}},
      {"16-bit rgb in separate planes",
       in_separate_planes(
           layout_of(5, 3, 16, 3, PHOTOMETRIC_RGB, std::nullopt, widened(rgb_samples(opaque)))),
       opaque},
      {"rows stored bottom up",
       bottom_up(layout_of(5, 3, 8, 3, PHOTOMETRIC_RGB, std::nullopt, rgb_samples(rows_reversed(opaque)))),
       opaque},
  };

  // Index 0 is not listed in the map, so it has to come out black; 1 and 255 test an early entry
  // and the very last one.
  TiffLayout palette = layout_of(3, 1, 8, 1, PHOTOMETRIC_PALETTE, std::nullopt, {0, 1, 255});
  palette.colour_map = colour_map(256, {{1, {255, 0, 0}}, {255, {10, 20, 30}}});
  cases.push_back({"8-bit palette", palette, {3, 1, {0, 0, 0, 255, 255, 0, 0, 255, 10, 20, 30, 255}}});

  // Two pixels share a byte, high half first: 0x1F is colour 1 then 15, and the upper half of 0x00
  // is colour 0. The lower half only pads the row.
  TiffLayout small_palette = layout_of(3, 1, 4, 1, PHOTOMETRIC_PALETTE, std::nullopt, {0x1F, 0x00});
  small_palette.colour_map = colour_map(16, {{0, {9, 9, 9}}, {1, {0, 0, 255}}, {15, {255, 255, 0}}});
  cases.push_back({"4-bit palette", small_palette, {3, 1, {0, 0, 255, 255, 255, 255, 0, 255, 9, 9, 9, 255}}});

  // Group 4 fax, as scanners and fax programs write it: a set bit is black.
  TiffLayout fax = layout_of(16, 2, 1, 1, PHOTOMETRIC_MINISWHITE, std::nullopt, {0xF0, 0x0F, 0x00, 0xFF});
  fax.compression = COMPRESSION_CCITTFAX4;
  // Both rows share one strip, so the second is coded against the first; group 4 describes each
  // row by its changes from the row above.
  fax.rows_per_strip = 2;
  cases.push_back({"1-bit group 4 fax", fax, black_and_white(16, 2, "BBBBWWWWWWWWBBBBWWWWWWWWBBBBBBBB")});

  // libtiff's JPEG codec subsamples the chroma of YCbCr 2 x 2, so strips are 16 rows.
  const RgbaImage photo = uniform(32, 32, 200, 100, 50);
  // The picture is a single colour, so subsampling loses no detail, and the tolerance of 4 is left
  // for rounding in the colour conversion and the JPEG coding.
  TiffLayout jpeg = layout_of(32, 32, 8, 3, PHOTOMETRIC_RGB, std::nullopt, rgb_samples(photo));
  jpeg.jpeg_from_rgb = true;
  jpeg.rows_per_strip = 16;
  cases.push_back({"jpeg-compressed ycbcr", jpeg, photo, 4});
  return cases;
}

// An ASSERT in a helper returns only from the helper: the first wrong channel ends this
// comparison, and the calling loop goes on to the next case. The pixel loop relies on equal sizes,
// hence the checks before it.
void expect_near(const RgbaImage& actual, const RgbaImage& expected, int tolerance, const std::string& name) {
  ASSERT_EQ(actual.width, expected.width) << name;
  ASSERT_EQ(actual.height, expected.height) << name;
  for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
    ASSERT_LE(std::abs(actual.pixels[i] - expected.pixels[i]), tolerance)
        << name << ": pixel " << i / 4 << " channel " << i % 4;
  }
}

}  // namespace

// A case that fails to decode ends the whole test, because there is no picture to compare; one
// with wrong pixels does not.
TEST(DecodeTiff, EveryLayoutBecomesRgba8) {
  for (const auto& c : layout_cases()) {
    const auto decoded = media::decode_image(tiff_file(c.layout));
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().full();
    expect_near(*decoded, c.expected, c.tolerance, c.name);
  }
}

TEST(DecodeTiff, SamplesThatAreNotUnsignedIntegersAreRefused) {
  const float level = 0.5f;
  Bytes floats(4);
  std::memcpy(floats.data(), &level, 4);
  TiffLayout real = layout_of(1, 1, 32, 1, PHOTOMETRIC_MINISBLACK, std::nullopt, floats);
  real.sample_format = SAMPLEFORMAT_IEEEFP;
  // As a signed sample 0x80 is -128, while read as unsigned it would pass for a mid grey, so the
  // format has to be refused rather than ignored.
  TiffLayout signed_samples = layout_of(1, 1, 8, 1, PHOTOMETRIC_MINISBLACK, std::nullopt, {0x80});
  signed_samples.sample_format = SAMPLEFORMAT_INT;
  for (const TiffLayout& layout : {real, signed_samples}) {
    const auto refused = media::decode_image(tiff_file(layout));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full(),
              "image decode: TIFF samples other than unsigned integers are not supported");
  }
}

// The outer message must name the step and the full one must carry libtiff's own text. Only the
// word "Sorry" is looked for, so the rest of libtiff's wording may differ.
TEST(DecodeTiff, ALayoutLibtiffCannotReadGivesItsReason) {
  TiffLayout lab = layout_of(1, 1, 16, 3, PHOTOMETRIC_ICCLAB, std::nullopt, sixteen({1, 2, 3}));
  const auto refused = media::decode_image(tiff_file(lab));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().outer(), "image decode");
  EXPECT_NE(refused.error().full().find("Sorry"), std::string::npos) << refused.error().full();
}
