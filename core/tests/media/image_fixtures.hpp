#pragma once

// Small image files made with the real encoders, so the decoders are tested against what other programs
// write rather than against our own idea of the formats.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/rgba_image.hpp"

namespace media_fixtures {

using Bytes = std::vector<std::uint8_t>;
using velmoranth_core::media::RgbaImage;

// A picture with structure in both directions (gradients and a bright block), so shrinks and hashes of it
// are not trivial.
RgbaImage pattern(std::uint32_t width, std::uint32_t height);
RgbaImage uniform(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                  std::uint8_t a = 255);

struct PngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colour_type = 6;  // libpng's PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  Bytes rows;  // packed rows as the format stores them, no filter bytes; 16-bit samples big-endian
  std::vector<std::uint8_t> palette{};       // r, g, b triples
  std::vector<std::uint8_t> transparency{};  // the tRNS chunk's payload
  std::vector<std::string> texts{};        // each written as a compressed text chunk
  int filters = 0;                         // libpng's PNG_FILTER_* choice of row filters; 0: libpng's own
};
Bytes png_file(const PngLayout& layout);
Bytes png_file(const RgbaImage& image);

// A PNG file's chunks in order, and a file made of chunks with their CRCs computed: a file with one fault.
struct PngChunk {
  std::string type;
  Bytes data;
};
std::vector<PngChunk> png_chunks(const Bytes& file);
Bytes png_from_chunks(const std::vector<PngChunk>& chunks);

// J_COLOR_SPACE values of libjpeg: 1 grey, 2 RGB, 4 CMYK; `samples` holds that many bytes a pixel.
Bytes jpeg_file(std::uint32_t width, std::uint32_t height, int colour_space, const Bytes& samples,
                int quality = 95, bool progressive = false);
Bytes jpeg_file(const RgbaImage& image, int quality = 95, bool progressive = false);

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Bytes indices;  // row by row, top to bottom
  std::optional<int> transparent;
  bool interlaced = false;
};
// Palette of r, g, b triples (a power of two of entries); every frame uses the global palette.
Bytes gif_file(int screen_width, int screen_height, const std::vector<std::uint8_t>& palette,
               const std::vector<GifFrame>& frames);

// A 24-bit bottom-up bitmap file (14-byte file header and a 40-byte header), as most programs write one.
Bytes bmp_file(const RgbaImage& image);

Bytes webp_lossless_file(const RgbaImage& image);
// Lossy, with an alpha chunk when any pixel is not opaque.
Bytes webp_lossy_file(const RgbaImage& image);
Bytes animated_webp_file(const std::vector<RgbaImage>& frames);
// An animation on a canvas of its own size whose frames sit at the given even offsets.
struct PlacedFrame {
  RgbaImage image;
  int x = 0;
  int y = 0;
};
Bytes animated_webp_file(int canvas_width, int canvas_height, const std::vector<PlacedFrame>& frames);

struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bits = 8;
  int samples = 3;
  int photometric = 2;              // PHOTOMETRIC_RGB
  int sample_format = 1;            // SAMPLEFORMAT_UINT
  std::optional<int> extra_sample;  // EXTRASAMPLE_* of the alpha sample
  Bytes data;           // contiguous samples, host byte order for 16 bits; rows of packed bits below 8
  int compression = 5;  // COMPRESSION_LZW
  bool separate_planes = false;  // written plane after plane (8 and 16 bits)
  std::uint32_t tile_side = 0;   // square tiles of this side (a multiple of 16; 8 and 16 bits), else strips
  std::uint32_t rows_per_strip = 2;
  int orientation = 1;                      // ORIENTATION_TOPLEFT; `data` is written in file order
  std::vector<std::uint16_t> colour_map{};  // red, then green, then blue entries for a palette
  bool jpeg_from_rgb = false;               // YCbCr JPEG compressed by libtiff from RGB rows
};
Bytes tiff_file(const TiffLayout& layout);

// A fresh empty folder for one test, under the folder ctest names (else the system's temporary folder).
std::filesystem::path fresh_folder(const std::string& name);

Bytes read_file(const std::filesystem::path& path);

// libpng's reading of a PNG into 8-bit RGBA (checking every CRC on the way), for what our encoder writes.
std::optional<RgbaImage> read_png_with_libpng(const Bytes& file);

}  // namespace media_fixtures
