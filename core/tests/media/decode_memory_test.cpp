#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <string>

#include "image_fixtures.hpp"
#include "media/image_decode.hpp"
#include "support/allocation_counter.hpp"

namespace media = velmoranth_core::media;
using namespace media_fixtures;
using velmoranth_test::AllocationCounter;

namespace {

constexpr std::uint64_t mib = 1 << 20;
// The libraries' fixed bookkeeping (structures, Huffman and colour tables, zlib's window, row caches of a
// 1024-pixel row), which the limit does not count.
constexpr std::uint64_t bookkeeping = 512 << 10;
// Beside the 4 MiB RGBA buffer of a 1024 x 1024 picture.
constexpr std::uint64_t in_place = 4 * mib + (64 << 10);

struct MemoryCase {
  std::string name;
  Bytes file;
  std::uint64_t limit;
  bool decodes;
};

RgbaImage half_transparent(RgbaImage image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 128;
  return image;
}

Bytes gif_of(const RgbaImage& image) {
  std::vector<std::uint8_t> palette;
  for (int level = 0; level < 256; ++level) palette.insert(palette.end(), {std::uint8_t(level), 0, 0});
  Bytes indices;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) indices.push_back(image.pixels[i]);
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  return gif_file(width, height, palette, {GifFrame{0, 0, width, height, indices, std::nullopt, false}});
}

Bytes tiff_rgb_one_strip(const RgbaImage& image) {
  Bytes rgb;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               image.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  TiffLayout layout{image.width, image.height, 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, std::nullopt, rgb};
  layout.rows_per_strip = image.height;
  return tiff_file(layout);
}

Bytes tiff_palette_one_strip(const RgbaImage& image) {
  Bytes indices;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) indices.push_back(image.pixels[i]);
  TiffLayout layout{image.width,       image.height, 8,      1, PHOTOMETRIC_PALETTE,
                    SAMPLEFORMAT_UINT, std::nullopt, indices};
  layout.rows_per_strip = image.height;
  for (int channel = 0; channel < 3; ++channel) {
    for (int level = 0; level < 256; ++level)
      layout.colour_map.push_back(static_cast<std::uint16_t>(level * 257));
  }
  return tiff_file(layout);
}

// 4 MiB of 8-bit RGBA in 32 MiB-wide rows of four: libpng's two row buffers hold 16-bit RGBA.
Bytes png_16_bit_short_and_wide() {
  return png_file(PngLayout{131072, 4, PNG_COLOR_TYPE_RGBA, 16, false, Bytes(131072ull * 4 * 8, 0), {}, {}});
}

// Eight compressed text chunks that inflate to a megabyte each, in a file of a few kilobytes.
Bytes png_with_text() {
  PngLayout layout{4, 4, PNG_COLOR_TYPE_RGBA, 8, false, uniform(4, 4, 1, 2, 3).pixels, {}, {}};
  layout.texts.assign(8, std::string(1 << 20, 'a'));
  return png_file(layout);
}

std::vector<MemoryCase> memory_cases() {
  const RgbaImage picture = pattern(1024, 1024);
  const Bytes progressive_jpeg = jpeg_file(picture, 90, true);
  const Bytes lossless_webp = webp_lossless_file(picture);
  const Bytes alpha_webp = webp_lossy_file(half_transparent(picture));
  const Bytes sixteen_bit_png = png_16_bit_short_and_wide();
  const Bytes palette_tiff = tiff_palette_one_strip(picture);
  return {
      {"baseline jpeg", jpeg_file(picture), in_place, true},
      {"progressive jpeg with its coefficients over the limit", progressive_jpeg, 6 * mib, false},
      {"progressive jpeg with its coefficients within the limit", progressive_jpeg, 8 * mib, true},
      {"png", png_file(picture), in_place, true},
      {"png carrying compressed text", png_with_text(), mib, true},
      {"16-bit png whose row buffers pass the limit", sixteen_bit_png, 3 * mib, false},
      {"16-bit png whose row buffers fit", sixteen_bit_png, 5 * mib, true},
      {"lossy webp", webp_lossy_file(picture), in_place, true},
      {"lossless webp whose pixels pass the limit", lossless_webp, 6 * mib, false},
      {"lossless webp whose pixels fit", lossless_webp, 8 * mib + (64 << 10), true},
      {"lossy webp whose alpha passes the limit", alpha_webp, 8 * mib, false},
      {"lossy webp whose alpha fits", alpha_webp, 9 * mib + (64 << 10), true},
      {"animated webp", animated_webp_file({picture, uniform(1024, 1024, 0, 0, 255)}), 8 * mib + (64 << 10),
       true},
      {"gif", gif_of(picture), in_place, true},
      // libtiff holds a strip's compressed bytes (at most the file's size, not counted), so a picture
      // that compresses well shows the decoded strip is not held.
      {"tiff of one compressed strip, read a scanline at a time",
       tiff_rgb_one_strip(uniform(1024, 1024, 10, 20, 30)), in_place, true},
      {"tiff palette whose strip passes the limit", palette_tiff, 4 * mib + (512 << 10), false},
      {"tiff palette whose strip fits", palette_tiff, 5 * mib + (64 << 10), true},
  };
}

}  // namespace

// Every buffer sized by the picture counts against the limit, so that the decoder's peak stays within it:
// a file whose decoding needs more is refused, before anything that large is allocated.
TEST(DecodeMemory, PeakStaysWithinTheLimit) {
  for (const auto& c : memory_cases()) {
    AllocationCounter counter(4 * c.limit);
    const auto decoded = media::decode_image(c.file, c.limit);
    const std::uint64_t peak = counter.peak();
    EXPECT_FALSE(counter.refused()) << c.name;
    EXPECT_EQ(decoded.ok(), c.decodes) << c.name << ": " << (decoded.ok() ? "" : decoded.error().full());
    EXPECT_LE(peak, c.limit + bookkeeping) << c.name;
    if (!decoded.ok()) {
      EXPECT_NE(decoded.error().full().find("memory limit"), std::string::npos) << decoded.error().full();
      EXPECT_LT(peak, bookkeeping) << c.name << ": refused only after allocating";
    }
  }
}
