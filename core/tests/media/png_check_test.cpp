/*
 * Runs is_sound_png over whole files and over files with something wrong, all derived from a few
 * small pictures. Good files come from libpng and from the project's own encoder. Most of the bad
 * ones are made by taking the RGBA file apart into chunks, changing the list and putting it
 * together again, while damage to raw bytes is done on copies of the file itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.hpp"
#include "media/png_check.hpp"
#include "media/png_encode.hpp"

namespace media = velmoranth_core::media;
using namespace media_fixtures;

namespace {

// Gives the list's size when no chunk has the type, so a caller must rule that out before using
// the result as a position.
std::size_t index_of(const std::vector<PngChunk>& chunks, const std::string& type) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == type) return i;
  }
  return chunks.size();
}

TEST(SoundPng, TakesWholePngFilesOfEveryLayoutAndNothingBrokenOrElse) {
  const RgbaImage picture = pattern(9, 6);
  const Bytes rgba = png_file(picture);
  // The transparency holds one entry for three colours; by the PNG rules the palette entries
  // beyond it are opaque.
  PngLayout palette_layout{.width = 4, .height = 2, .colour_type = 3, .bit_depth = 8,
                           .rows = {0, 1, 2, 1, 2, 1, 0, 0}, .palette = {255, 0, 0, 0, 255, 0, 0, 0, 255},
                           .transparency = {128}, .texts = {"Comment"}};
  const Bytes palette = png_file(palette_layout);
  PngLayout interlaced_layout{.width = 3, .height = 3, .colour_type = 0, .bit_depth = 8, .interlaced = true,
                              .rows = {0, 50, 100, 150, 200, 250, 10, 20, 30}};
  const Bytes interlaced = png_file(interlaced_layout);
  const std::vector<PngChunk> chunks = png_chunks(rgba);
  const std::size_t data_at = index_of(chunks, "IDAT");
  ASSERT_LT(data_at, chunks.size());

  // Changes a copy, so the cases do not affect each other. The CRCs are computed anew, so a
  // refusal comes from the change and not from a stale checksum.
  const auto edited = [&](auto change) {
    std::vector<PngChunk> copy = chunks;
    change(copy);
    return png_from_chunks(copy);
  };
  const PngChunk text{"tEXt", Bytes{'a', 0, 'b'}};
  const auto split_data = [&](std::vector<PngChunk>& c) {
    Bytes& data = c[data_at].data;
    // The tail must be copied before the resize cuts it off. The insert may move the chunks, so
    // `data` must not be used after it.
    PngChunk rest{"IDAT", Bytes(data.begin() + 3, data.end())};
    data.resize(3);
    c.insert(c.begin() + static_cast<std::ptrdiff_t>(data_at) + 1, rest);
  };
  Bytes bad_crc = rgba;
  // IEND takes the last 12 bytes (length, type, CRC, no data), so the CRC before it lies 16 to 13
  // bytes from the end.
  bad_crc[bad_crc.size() - 14] ^= 1;  // inside the last IDAT's CRC
  Bytes truncated(rgba.begin(), rgba.end() - 1);
  Bytes trailing = rgba;
  trailing.push_back(0);

  struct Case {
    const char* what;
    Bytes bytes;
    bool sound;
  };
  const Case cases[] = {
      {"libpng's RGBA file", rgba, true},
      {"a palette file with transparency and text", palette, true},
      {"an interlaced grey file", interlaced, true},
      {"our encoder's file", *media::encode_png(picture), true},
      {"the data in two IDAT chunks", edited(split_data), true},
      {"a text chunk between the data chunks",
       edited([&](std::vector<PngChunk>& c) {
         // Yields IDAT, tEXt, IDAT; PNG requires the IDAT chunks to follow one another directly.
         split_data(c);
         c.insert(c.begin() + static_cast<std::ptrdiff_t>(data_at) + 1, text);
       }),
       false},
      {"a CRC that does not match", bad_crc, false},
      {"the last byte missing", truncated, false},
      {"a byte after IEND", trailing, false},
      {"no IEND", edited([](std::vector<PngChunk>& c) { c.pop_back(); }), false},
      {"no IDAT", edited([&](std::vector<PngChunk>& c) { c.erase(c.begin() + static_cast<std::ptrdiff_t>(data_at)); }),
       false},
      {"a chunk before IHDR", edited([&](std::vector<PngChunk>& c) { c.insert(c.begin(), text); }), false},
      {"a second IHDR", edited([&](std::vector<PngChunk>& c) { c.insert(c.begin() + 1, c.front()); }), false},
      {"a width of 0", edited([](std::vector<PngChunk>& c) { std::fill_n(c.front().data.begin(), 4, 0); }), false},
      {"16-bit palette samples",
       edited([](std::vector<PngChunk>& c) {
         // In IHDR width and height fill bytes 0 to 7, then come bit depth and colour type; type 3
         // (palette) allows at most 8 bits.
         c.front().data[8] = 16;
         c.front().data[9] = 3;
       }),
       false},
      {"a palette picture without PLTE",
       [&] {
         // Starts from the palette file, since an RGBA picture is valid without PLTE.
         std::vector<PngChunk> c = png_chunks(palette);
         c.erase(c.begin() + static_cast<std::ptrdiff_t>(index_of(c, "PLTE")));
         return png_from_chunks(c);
       }(),
       false},
      {"a JPEG file", jpeg_file(picture), false},
      {"nothing", Bytes{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(media::is_sound_png(c.bytes), c.sound) << c.what;
  }
}

}  // namespace
