/*
 * Checks the PNG encoder by reading its output in two ways. libpng decodes the file to prove that
 * the pixels survive, and the chunks are taken apart to pin the layout, down to the zlib header
 * and the filter byte that starts each row. Images whose buffer does not fit their size must be
 * refused with an error.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "image_fixtures.hpp"
#include "media/png_encode.hpp"

namespace media = velmoranth_core::media;
using namespace media_fixtures;

namespace {

// Reads four bytes, highest first, as PNG stores its numbers; the caller makes sure that at + 3 is
// inside the buffer.
std::uint32_t read_be(const Bytes& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// The IDAT chunks carry one zlib stream that may be cut at any byte, so they have to be joined
// before inflating.
Bytes image_data(const std::vector<PngChunk>& chunks) {
  Bytes data;
  for (const auto& chunk : chunks) {
    if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
  }
  return data;
}

Bytes inflate_all(const Bytes& compressed) {
  z_stream stream{};
  inflateInit(&stream);
  Bytes out;
  Bytes buffer(1 << 16);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  // Runs until the stream ends or fails; input that stops early ends it too, with Z_BUF_ERROR,
  // which the check below reports.
  while (status == Z_OK) {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the space left unused, so just the bytes written in this round are taken.
    out.insert(out.end(), buffer.begin(), buffer.end() - stream.avail_out);
  }
  inflateEnd(&stream);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

// Sets only the alpha bytes, to 1, 3, 5 and so on, wrapping at 256, so an encoder that drops or
// fixes alpha is caught.
RgbaImage with_varied_alpha(RgbaImage image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    image.pixels[i] = static_cast<std::uint8_t>(i * 7 / 13);
  return image;
}

}  // namespace

TEST(EncodePng, LibpngReadsBackEveryPixelFromTheExactLayout) {
  for (const auto& image : {with_varied_alpha(pattern(1, 1)), with_varied_alpha(pattern(7, 3)),
                            with_varied_alpha(pattern(1000, 1000))}) {
    const std::string name = std::to_string(image.width) + "x" + std::to_string(image.height);
    const auto png = media::encode_png(image);
    ASSERT_TRUE(png.ok()) << name << ": " << png.error().full();

    const auto read_back = read_png_with_libpng(*png);
    ASSERT_TRUE(read_back.has_value()) << name;
    EXPECT_EQ(*read_back, image) << name;

    const auto chunks = png_chunks(*png);
    ASSERT_GE(chunks.size(), 3u) << name;
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    // Between IHDR and IEND nothing but IDAT may appear, so no text, gamma or time chunks.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i)
      EXPECT_EQ(chunks[i].type, "IDAT") << name << " chunk " << i;
    const Bytes ihdr = chunks.front().data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(read_be(ihdr, 0), image.width);
    EXPECT_EQ(read_be(ihdr, 4), image.height);
    // 8 bits a sample, colour type 6 (RGBA), then compression, filter method and interlacing, each
    // 0.
    EXPECT_EQ(Bytes(ihdr.begin() + 8, ihdr.end()), (Bytes{8, 6, 0, 0, 0})) << name;
    const Bytes data = image_data(chunks);
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0], 0x78) << name;
    EXPECT_EQ(data[1], 0x01) << name;
  }
}

TEST(EncodePng, EachRowTakesTheFilterWithTheSmallestSum) {
  // A horizontal ramp repeated on every row: on the first row, differences to the left are smallest (Sub;
  // Paeth ties and loses to the lower type); below it, the row above predicts everything (Up).
  RgbaImage image{16, 4, {}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The highest level is 15 * 16 = 240, so the ramp never wraps.
      const auto level = static_cast<std::uint8_t>(x * 16);
      image.pixels.insert(image.pixels.end(), {level, level, level, 255});
    }
  }
  const auto png = media::encode_png(image);
  ASSERT_TRUE(png.ok());
  const Bytes rows = inflate_all(image_data(png_chunks(*png)));
  // One filter byte and 16 pixels of 4 bytes make 65, so the filter types sit at 0, 65, 130 and
  // 195.
  const std::size_t row_size = 1 + 16 * 4;
  ASSERT_EQ(rows.size(), 4 * row_size);
  EXPECT_EQ(rows[0], 1);
  for (std::size_t y = 1; y < 4; ++y) EXPECT_EQ(rows[y * row_size], 2) << "row " << y;
}

TEST(EncodePng, RefusesEmptyAndMismatchedImages) {
  // A 3x2 picture needs 24 bytes; the two copies have 23 and 25, so both directions of mismatch
  // are tried.
  const RgbaImage good = pattern(3, 2);
  RgbaImage short_buffer = good;
  short_buffer.pixels.pop_back();
  RgbaImage long_buffer = good;
  long_buffer.pixels.push_back(0);
  for (const auto& image : {RgbaImage{0, 5, {}}, RgbaImage{5, 0, {}}, short_buffer, long_buffer}) {
    const auto png = media::encode_png(image);
    ASSERT_FALSE(png.ok()) << image.width << "x" << image.height << " with " << image.pixels.size()
                           << " bytes";
    EXPECT_EQ(png.error().outer(), "png encode");
  }
}
