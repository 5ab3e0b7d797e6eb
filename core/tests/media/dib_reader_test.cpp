/*
 * Checks media::read_dib, which turns a Windows bitmap into an RGBA picture, for both sources it
 * knows: clipboard data without a file header, and whole files. A Dib describes a bitmap field by
 * field and serialises it in either form, so most tests state only the fields that matter and run
 * the same bitmap through both modes. Good bitmaps go through read_ok and are compared pixel by
 * pixel; bad ones are passed to read_dib directly, mostly to compare the exact error text. Stored
 * rows run from the bottom up unless the height is negative, while expected pictures list the top
 * row first.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "media/dib_reader.hpp"

namespace media = velmoranth_core::media;
using media::DibMode;
using media::RgbaImage;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes the lowest given number of bytes, low byte first, and silently drops the rest: 2835 in
// four bytes becomes 0x13, 0x0B, 0, 0. The count must not exceed 4, as the shift would then reach
// the width of the value.
void put_little_endian(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A bitmap as a producer would lay it out.
struct Dib {
  // Decides the layout: 12 gives the short header with two-byte sides, and the other sizes share
  // the first 40 bytes.
  std::uint32_t header_size = 40;
  std::int32_t width = 1;
  // Negative for rows stored from the top down.
  std::int32_t height = 1;
  std::uint16_t bits = 24;
  // As used in these tests, 0 is uncompressed, 1 and 2 are run-length coding at 8 and 4 bits, and
  // 3 is bit fields; 4, 5 and 11 stand for JPEG, PNG and CMYK.
  std::uint32_t compression = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha: in the header where it has room
  bool masks_after_header = false;       // the three masks behind a 40-byte header
  std::vector<std::uint32_t> palette{};  // 0xRRGGBB
  std::uint32_t colours_used = 0;        // 0: as many as the palette has
  // Written as given. Uncompressed rows must already be padded to a multiple of four bytes here,
  // since no padding is added later.
  Bytes pixels{};

  // Serialises what comes before the pixels: the header, the masks if they follow it, and the
  // colour table, in that order. Both clipboard() and file() build on it, and file() also takes
  // the pixel offset from its length.
  Bytes header_and_tables() const {
    Bytes out;
    put_little_endian(out, header_size, 4);
    // This header has no room for compression, masks or a colour count, so those fields are
    // ignored here.
    if (header_size == 12) {
      put_little_endian(out, static_cast<std::uint32_t>(width), 2);
      put_little_endian(out, static_cast<std::uint32_t>(height), 2);
      put_little_endian(out, 1, 2);
      put_little_endian(out, bits, 2);
    } else {
      // The cast keeps the bit pattern of a negative side: -2 is written as 0xFE, 0xFF, 0xFF,
      // 0xFF.
      put_little_endian(out, static_cast<std::uint32_t>(width), 4);
      put_little_endian(out, static_cast<std::uint32_t>(height), 4);
      put_little_endian(out, 1, 2);
      put_little_endian(out, bits, 2);
      put_little_endian(out, compression, 4);
      put_little_endian(out, static_cast<std::uint32_t>(pixels.size()), 4);
      put_little_endian(out, 2835, 4);
      put_little_endian(out, 2835, 4);
      put_little_endian(out, colours_used != 0 ? colours_used : static_cast<std::uint32_t>(palette.size()),
                        4);
      put_little_endian(out, 0, 4);
      // With 40 bytes written so far, a 40-byte header takes no mask, a 52-byte one takes red,
      // green and blue, and from 56 bytes on alpha fits as well.
      for (std::size_t i = 0; i < 4 && out.size() + 4 <= header_size; ++i)
        put_little_endian(out, masks[i], 4);
      // Fills the longer headers up with zeros. For a size below 40 it cuts the header short
      // instead, which the unsupported size 16 relies on.
      out.resize(header_size, 0);
      if (masks_after_header) {
        for (std::size_t i = 0; i < 3; ++i) put_little_endian(out, masks[i], 4);
      }
    }
    for (const std::uint32_t colour : palette) {
      // 0xRRGGBB comes out as blue, green, red: 0x102030 is stored as 0x30, 0x20, 0x10.
      out.insert(out.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                             static_cast<std::uint8_t>(colour >> 16)});
      // Colour table entries take four bytes except behind the 12-byte header, where they take
      // three.
      if (header_size != 12) out.push_back(0);
    }
    return out;
  }

  // Clipboard data: no file header; padded at the end to the 124 bytes a clipboard bitmap has at least.
  Bytes clipboard() const {
    Bytes out = header_and_tables();
    out.insert(out.end(), pixels.begin(), pixels.end());
    if (out.size() < 124) out.resize(124, 0);
    return out;
  }

  // Puts the 14-byte file header in front: the signature, the total size, four zero bytes and the
  // offset of the pixels. One 24-bit pixel gives 14 + 40 + 4 = 58 bytes in all and an offset of
  // 54.
  Bytes file() const {
    const Bytes tables = header_and_tables();
    Bytes out = {'B', 'M'};
    put_little_endian(out, static_cast<std::uint32_t>(14 + tables.size() + pixels.size()), 4);
    put_little_endian(out, 0, 4);
    put_little_endian(out, static_cast<std::uint32_t>(14 + tables.size()), 4);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }

  Bytes in(DibMode mode) const { return mode == DibMode::File ? file() : clipboard(); }
};

constexpr std::array<DibMode, 2> both_modes = {DibMode::Clipboard, DibMode::File};

std::string mode_name(DibMode mode) { return mode == DibMode::File ? "file" : "clipboard"; }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure it
// hands back an empty picture, so the caller's comparison fails as well instead of touching a
// missing result.
RgbaImage read_ok(const Bytes& bytes, DibMode mode, const std::string& name) {
  auto result = media::read_dib(bytes, mode);
  EXPECT_TRUE(result.ok()) << name << " (" << mode_name(mode)
                           << "): " << (result.ok() ? "" : result.error().full());
  return result.ok() ? std::move(result).value() : RgbaImage{};
}

// 2 x 2, 24 bits, bottom row first: blue, white / red, green.
const Bytes two_by_two_24 = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
// The same four pixels with the top row first. In the stored form each row is 2 * 3 = 6 bytes of
// blue, green, red, padded to 8.
const RgbaImage two_by_two{2, 2, {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}};

}  // namespace

TEST(DibReader, EveryHeaderSizeReadsTheSamePicture) {
  for (const std::uint32_t header_size : {12u, 40u, 52u, 56u, 108u, 124u}) {
    const Dib dib{.header_size = header_size, .width = 2, .height = 2, .pixels = two_by_two_24};
    for (const DibMode mode : both_modes) {
      EXPECT_EQ(read_ok(dib.in(mode), mode, std::to_string(header_size)), two_by_two) << header_size;
    }
  }
  // These sizes lie between or below the supported ones, so a reader that only checked for a
  // minimum or maximum would let some of them through. The size itself must appear in the error.
  for (const std::uint32_t header_size : {16u, 64u, 100u}) {
    const Dib dib{.header_size = header_size, .width = 2, .height = 2, .pixels = two_by_two_24};
    const auto result = media::read_dib(dib.clipboard(), DibMode::Clipboard);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(),
              "bitmap header of " + std::to_string(header_size) + " bytes is not supported");
  }
}

TEST(DibReader, NegativeHeightMeansTopDownRows) {
  // The bytes are those of two_by_two_24; only the sign of the height differs. The row stored
  // first, red and green, now has to be the top one.
  const Dib top_down{.width = 2, .height = -2, .pixels = two_by_two_24};
  const RgbaImage flipped{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}};
  for (const DibMode mode : both_modes) EXPECT_EQ(read_ok(top_down.in(mode), mode, "top-down"), flipped);

  // The run of two pixels and the end marker are well formed, so the bitmap is refused for
  // combining run-length coding with top-down rows.
  const Dib top_down_rle{
      .width = 2, .height = -2, .bits = 8, .compression = 1, .palette = {0xFF0000}, .pixels = {2, 0, 0, 1}};
  EXPECT_FALSE(media::read_dib(top_down_rle.clipboard(), DibMode::Clipboard).ok());
}

TEST(DibReader, PixelFormats) {
  struct Case {
    std::string name;
    Dib dib;
    RgbaImage expected;
  };
  // Channels narrower than 8 bits are scaled to the full range and rounded: the last 5-6-5 pixel
  // is 0x8410, with red 16, green 32 and blue 16, and 16 * 255 / 31 gives 132 while 32 * 255 / 63
  // gives 130. Pixels smaller than a byte start at its high end, so 0x21 at 4 bits is index 2 and
  // then 1, and the ninth 1-bit pixel is the top bit of the second byte.
  const std::vector<Case> cases = {
      {"16-bit 5-6-5 bit fields behind a 40-byte header",
       {.width = 4,
        .height = 1,
        .bits = 16,
        .compression = 3,
        .masks = {0xF800, 0x07E0, 0x001F, 0},
        .masks_after_header = true,
        .pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84}},
       {4, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 132, 130, 132, 255}}},
      {"16 bits uncompressed are 5-5-5",
       {.width = 2, .height = 1, .bits = 16, .pixels = {0x00, 0x7C, 0x1F, 0x00}},
       {2, 1, {255, 0, 0, 255, 0, 0, 255, 255}}},
      {"32-bit alpha bit field",
       {.header_size = 124,
        .width = 2,
        .height = 1,
        .bits = 32,
        .compression = 3,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixels = {3, 2, 1, 0x40, 0, 0, 255, 0}},
       {2, 1, {1, 2, 3, 0x40, 255, 0, 0, 0}}},
      {"32-bit bit fields in a 40-byte header have no alpha",
       {.width = 1,
        .height = 1,
        .bits = 32,
        .compression = 3,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
        .masks_after_header = true,
        .pixels = {3, 2, 1, 0x40}},
       {1, 1, {1, 2, 3, 255}}},
      {"masks decide the channel order",
       {.header_size = 124,
        .width = 1,
        .height = 1,
        .bits = 32,
        .compression = 3,
        .masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0},
        .pixels = {3, 2, 1, 0}},
       {1, 1, {3, 2, 1, 255}}},
      {"32 bits uncompressed are opaque whatever the fourth byte says",
       {.header_size = 124, .width = 2, .height = 1, .bits = 32, .pixels = {3, 2, 1, 0, 6, 5, 4, 0x80}},
       {2, 1, {1, 2, 3, 255, 4, 5, 6, 255}}},
      {"1-bit rows cross byte boundaries",
       {.width = 9,
        .height = 1,
        .bits = 1,
        .palette = {0x000000, 0xFFFFFF},
        .pixels = {0b10100000, 0b10000000, 0, 0}},
       {9, 1, {255, 255, 255, 255, 0, 0,   0, 255, 255, 255, 255, 255, 0, 0,   0,   255, 0,   0,
               0,   255, 0,   0,   0, 255, 0, 0,   0,   255, 0,   0,   0, 255, 255, 255, 255, 255}}},
      {"4 bits with a short colour table",
       {.width = 3,
        .height = 1,
        .bits = 4,
        .palette = {0x102030, 0x405060, 0x708090},
        .colours_used = 3,
        .pixels = {0x21, 0x00, 0, 0}},
       {3, 1, {0x70, 0x80, 0x90, 255, 0x40, 0x50, 0x60, 255, 0x10, 0x20, 0x30, 255}}},
      {"an index past the colour table is black",
       {.width = 2, .height = 1, .bits = 8, .palette = {0xFFFFFF}, .colours_used = 1, .pixels = {0, 9, 0, 0}},
       {2, 1, {255, 255, 255, 255, 0, 0, 0, 255}}},
  };
  for (const auto& c : cases) {
    // None of these formats may depend on where the bitmap comes from; the one that does has its
    // own test below.
    for (const DibMode mode : both_modes)
      EXPECT_EQ(read_ok(c.dib.in(mode), mode, c.name), c.expected) << c.name;
  }
}

TEST(DibReader, ClipboardAlphaRepairKeepsMeantAlpha) {
  // Uncompressed 32 bits with the alpha mask named in a 124-byte header: clipboard producers mean alpha.
  const Dib with_alpha_mask{.header_size = 124,
                            .width = 2,
                            .height = 1,
                            .bits = 32,
                            .masks = {0, 0, 0, 0xFF000000},
                            .pixels = {3, 2, 1, 0x80, 6, 5, 4, 0}};
  // With the colour masks all zero, the usual order of blue, green, red applies. The second pixel
  // keeps its colour although its alpha is 0.
  EXPECT_EQ(read_ok(with_alpha_mask.clipboard(), DibMode::Clipboard, "repair"),
            (RgbaImage{2, 1, {1, 2, 3, 0x80, 4, 5, 6, 0}}));
  // Colour masks the header gives are kept.
  Dib swapped = with_alpha_mask;
  // The red mask now selects the lowest byte, so the stored bytes 3, 2, 1 are read as red 3, green
  // 2, blue 1.
  swapped.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
  EXPECT_EQ(read_ok(swapped.clipboard(), DibMode::Clipboard, "repair"),
            (RgbaImage{2, 1, {3, 2, 1, 0x80, 6, 5, 4, 0}}));
  // A file is read as it says: uncompressed, opaque.
  EXPECT_EQ(read_ok(with_alpha_mask.file(), DibMode::File, "file"),
            (RgbaImage{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}}));

  // In a 40-byte header the bytes where a longer header keeps its alpha mask are pixels: an opaque black
  // fourth pixel there must not switch the bitmap to bit fields.
  const Dib short_header{.width = 5, .height = 1, .bits = 32, .pixels = {0, 0, 0, 0, 0, 0,    0, 0, 0, 0,
                                                                         0, 0, 0, 0, 0, 0xFF, 9, 8, 7, 0}};
  // A longer header keeps its alpha mask at byte 52. Behind a 40-byte header that is pixel byte
  // 12, the start of the fourth pixel, whose bytes 0, 0, 0, 0xFF read as 0xFF000000, just like a
  // real mask. All five pixels must still come out opaque.
  EXPECT_EQ(read_ok(short_header.clipboard(), DibMode::Clipboard, "short header"),
            (RgbaImage{5, 1, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 8, 9, 255}}));
}

TEST(DibReader, RunLengthImages) {
  // 4 x 3, bottom row first. Skipped pixels stay transparent.
  const Dib rle8{.width = 4,
                 .height = 3,
                 .bits = 8,
                 .compression = 1,
                 .palette = {0xFF0000, 0x00FF00, 0x0000FF},
                 .pixels = {
                     3, 1,              // three pixels of colour 1 on the bottom row
                     0, 0,              // end of line
                     0, 3, 2, 1, 2, 0,  // three literal pixels, padded to 16 bits
                     0, 0,              // end of line
                     0, 2, 1, 0,        // move one to the right on the top row
                     1, 2,              // one pixel of colour 2
                     0, 1,              // end of bitmap
                     5, 0,              // after the end: ignored
                 }};
  const Bytes clear = {0, 0, 0, 0};
  const Bytes red = {255, 0, 0, 255};
  const Bytes green = {0, 255, 0, 255};
  const Bytes blue = {0, 0, 255, 255};
  auto row = [](std::initializer_list<Bytes> pixels) {
    Bytes out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The picture starts with the top row, which the stream writes last: the move leaves its first
  // pixel clear, the run sets the second to blue, and the end marker leaves the rest clear. The
  // middle and bottom rows follow.
  Bytes expected = row({clear, blue, clear, clear});
  for (const Bytes& r : {row({blue, green, blue, clear}), row({green, green, green, clear})}) {
    expected.insert(expected.end(), r.begin(), r.end());
  }
  for (const DibMode mode : both_modes)
    EXPECT_EQ(read_ok(rle8.in(mode), mode, "rle8"), (RgbaImage{4, 3, expected}));

  // Runs past the right edge are clipped; a missing end-of-bitmap marker ends the image with the data.
  const Dib clipped{
      .width = 2, .height = 2, .bits = 8, .compression = 1, .palette = {0xFF0000}, .pixels = {5, 0}};
  // Of the run of five only two pixels fit; the other three are dropped and do not continue on the
  // row above, which stays clear. Only the file form ends right behind the run, because
  // clipboard() would append zeros that read as more codes.
  EXPECT_EQ(read_ok(clipped.file(), DibMode::File, "clipped"),
            (RgbaImage{2, 2, row({clear, clear, red, red})}));

  const Dib rle4{.width = 6,
                 .height = 1,
                 .bits = 4,
                 .compression = 2,
                 .palette = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666},
                 .pixels = {3, 0x12, 0, 3, 0x45, 0x60, 0, 1}};
  Bytes grey_levels;
  // The run of three takes the two halves of 0x12 in turn, giving 1, 2, 1. The literal block then
  // reads 4, 5, 6 from 0x45 and 0x60, whose last half is unused; two bytes are already an even
  // count, so no padding follows.
  for (const int index : {1, 2, 1, 4, 5, 6}) {
    // Palette entry n is 0x111111 * n, so its three channels are all 0x11 * n.
    const auto level = static_cast<std::uint8_t>(0x11 * index);
    grey_levels.insert(grey_levels.end(), {level, level, level, 255});
  }
  for (const DibMode mode : both_modes)
    EXPECT_EQ(read_ok(rle4.in(mode), mode, "rle4"), (RgbaImage{6, 1, grey_levels}));
}

TEST(DibReader, RefusedBitmaps) {
  const Dib plain{.width = 2, .height = 2, .pixels = two_by_two_24};
  const Bytes plain_clipboard = plain.clipboard();
  // The truncated case below removes the last byte of this, which is only row padding; even that
  // has to be present.
  const Bytes plain_file = plain.file();
  // Changes a copy of the valid bitmap, so each case built with it departs from a readable one
  // only in the fields it names.
  auto with = [&](auto change) {
    Dib dib = plain;
    change(dib);
    return dib;
  };
  struct Case {
    std::string name;
    Bytes bytes;
    DibMode mode;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"JPEG inside", with([](Dib& d) { d.compression = 4; }).clipboard(), DibMode::Clipboard,
       "JPEG-compressed bitmaps are not supported"},
      {"PNG inside", with([](Dib& d) { d.compression = 5; }).file(), DibMode::File,
       "PNG-compressed bitmaps are not supported"},
      {"CMYK", with([](Dib& d) { d.compression = 11; }).clipboard(), DibMode::Clipboard,
       "CMYK bitmaps are not supported"},
      {"unknown compression", with([](Dib& d) { d.compression = 7; }).clipboard(), DibMode::Clipboard,
       "bitmap compression 7 is not supported"},
      {"bit fields at 24 bits", with([](Dib& d) {
                                  // Both 24 bits and bit fields are accepted elsewhere; the error
                                  // is about the pair.
                                  d.compression = 3;
                                  d.masks_after_header = true;
                                }).clipboard(),
       DibMode::Clipboard, "bitmap of 24 bits a pixel with compression 3 is not supported"},
      {"broken mask", with([](Dib& d) {
                        d.bits = 16;
                        d.compression = 3;
                        // The red mask 0xF00F has two separate groups of bits, so no single shift
                        // could extract the channel.
                        d.masks = {0xF00F, 0x0F0, 0x00, 0};
                        d.masks_after_header = true;
                      }).clipboard(),
       DibMode::Clipboard, "bitmap bit-field mask is not contiguous"},
      {"width 0", with([](Dib& d) { d.width = 0; }).clipboard(), DibMode::Clipboard, "bitmap has no pixels"},
      {"height 0", with([](Dib& d) { d.height = 0; }).file(), DibMode::File, "bitmap has no pixels"},
      {"negative width", with([](Dib& d) { d.width = -2; }).file(), DibMode::File, "bitmap has no pixels"},
      {"100 clipboard bytes", Bytes(plain_clipboard.begin(), plain_clipboard.begin() + 100),
       DibMode::Clipboard, "clipboard bitmap shorter than 124 bytes"},
      {"clipboard side of 65536", with([](Dib& d) {
                                    // The 16 bytes of pixels are also far too few for this width,
                                    // so the expected error shows that the side is checked before
                                    // the amount of data.
                                    d.width = 65536;
                                    d.height = 1;
                                  }).clipboard(),
       DibMode::Clipboard, "clipboard bitmap sides must be below 65536"},
      {"truncated pixels", Bytes(plain_file.begin(), plain_file.end() - 1), DibMode::File,
       "bitmap pixel data truncated"},
      {"not a bitmap file", plain_clipboard, DibMode::File, "not a bitmap file"},
      {"more than the memory limit", with([](Dib& d) {
                                       // The picture would take 40000 * 40000 * 4 = 6400000000
                                       // bytes. As no pixels are supplied, the limit must be
                                       // checked before the data is found to be missing.
                                       d.width = 40000;
                                       d.height = 40000;
                                       d.pixels = {};
                                     }).file(),
       DibMode::File, "image of 40000x40000 pixels needs more than the memory limit of 536870912 bytes"},
  };
  for (const auto& c : cases) {
    const auto result = media::read_dib(c.bytes, c.mode);
    ASSERT_FALSE(result.ok()) << c.name;
    // Compares the whole text, so rewording an error in the reader means changing the table above
    // too.
    EXPECT_EQ(result.error().full(), c.error) << c.name;
  }
}

TEST(DibReader, FilesHaveNoSideLimitBeyondMemory) {
  // The same width is refused on the clipboard. A row of 65536 * 3 = 196608 bytes is a multiple of
  // four and needs no padding.
  const Dib wide{.width = 65536, .height = 1, .pixels = Bytes(65536 * 3, 0x7F)};
  const auto image = read_ok(wide.file(), DibMode::File, "wide");
  EXPECT_EQ(image.width, 65536u);
  // Looks at the red byte of the last pixel, which shows that the row was read to its end.
  EXPECT_EQ(image.pixels[65535 * 4], 0x7F);
}

// Spelled out byte by byte instead of built by Dib, so that a mistake shared by the builder and
// the reader would show here.
TEST(DibReader, SmallestTwentyFourBitFile) {
  const Bytes file = {
      'B',  'M',  58,   0, 0,    0,    0, 0, 0,    0,    54, 0, 0, 0,                     // file header
      40,   0,    0,    0, 1,    0,    0, 0, 1,    0,    0,  0, 1, 0, 24, 0, 0, 0, 0, 0,  // 1 x 1, 24 bits
      4,    0,    0,    0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,
      0x30, 0x20, 0x10, 0};  // one pixel and its row padding
  ASSERT_EQ(file.size(), 58u);
  // The stored bytes 0x30, 0x20, 0x10 are blue, green, red, so the colour comes out in reverse
  // order.
  EXPECT_EQ(read_ok(file, DibMode::File, "58 bytes"), (RgbaImage{1, 1, {0x10, 0x20, 0x30, 255}}));
}
