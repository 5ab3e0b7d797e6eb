/*
 * Walks the chunks of a PNG from the signature to IEND and returns the header fields with views of
 * the compressed data, or nullopt at the first broken rule. Each chunk's bounds, type letters and
 * CRC are checked before its meaning, and header_of must accept the first chunk before any other
 * counts. The walk remembers whether the palette was seen and whether the run of data has ended.
 * The returned spans point into the caller's bytes, which must outlive them.
 */
#include "media/png_check.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace velmoranth_core::media {

namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t max_chunk_or_side = 0x7FFF'FFFF;

// Big-endian, as PNG stores its numbers: 00 00 01 02 gives 258.
std::uint32_t read_u32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

bool is_type(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool is_letter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

// A chunk every decoder must understand to show the picture: its first letter is upper case.
bool is_critical(const std::uint8_t* type) { return (type[0] & 0x20) == 0; }

// The bit depths each colour type allows.
bool legal_depth(std::uint8_t colour, std::uint8_t depth) {
  switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

std::optional<PngStructure> header_of(std::span<const std::uint8_t> data) {
  if (data.size() != 13) return std::nullopt;
  PngStructure png;
  png.width = read_u32(data.data());
  png.height = read_u32(data.data() + 4);
  png.bitDepth = data[8];
  png.colourType = data[9];
  if (png.width == 0 || png.height == 0 || png.width > max_chunk_or_side || png.height > max_chunk_or_side)
    return std::nullopt;
  // Compression and filter method must be 0; interlace is 0 for none or 1 for Adam7.
  if (!legal_depth(png.colourType, png.bitDepth) || data[10] != 0 || data[11] != 0 || data[12] > 1)
    return std::nullopt;
  png.interlaced = data[12] == 1;
  return png;
}

}  // namespace

std::optional<PngStructure> png_structure(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < png_signature.size() ||
      !std::equal(png_signature.begin(), png_signature.end(), bytes.begin()))
    return std::nullopt;
  std::optional<PngStructure> png;
  bool palette_seen = false;
  bool data_ended = false;
  for (std::size_t at = png_signature.size();;) {
    // Length, type and CRC take 4 bytes each. `at` never passes the size, so the subtraction
    // cannot wrap; a file that stops without IEND fails here.
    if (bytes.size() - at < 12) return std::nullopt;
    const std::uint32_t length = read_u32(bytes.data() + at);
    if (length > max_chunk_or_side || length > bytes.size() - at - 12) return std::nullopt;
    const std::uint8_t* type = bytes.data() + at + 4;
    if (!std::all_of(type, type + 4, is_letter)) return std::nullopt;
    const std::span<const std::uint8_t> data = bytes.subspan(at + 8, length);
    // The CRC covers the type and the data but not the length.
    const auto crc = crc32(crc32(0, type, 4), data.data(), static_cast<uInt>(data.size()));
    if (crc != read_u32(data.data() + length)) return std::nullopt;
    // Moved on before the chunk is judged, so at IEND `at` equals the size only when nothing
    // follows.
    at += 12 + std::size_t{length};
    if (!png) {
      if (!is_type(type, "IHDR")) return std::nullopt;
      png = header_of(data);
      if (!png) return std::nullopt;
      continue;
    }
    if (is_type(type, "IEND")) {
      if (png->data.empty() || at != bytes.size()) return std::nullopt;
      return png;
    }
    if (is_type(type, "IDAT")) {
      if (data_ended || (png->colourType == 3 && !palette_seen)) return std::nullopt;
      png->data.push_back(data);
      continue;
    }
    // Another chunk after the first IDAT closes the run; a later IDAT is then refused.
    if (!png->data.empty()) data_ended = true;
    if (is_type(type, "PLTE")) {
      if (!png->data.empty() || palette_seen) return std::nullopt;
      palette_seen = true;
    } else if (is_critical(type)) {
      // A second IHDR ends up here too.
      return std::nullopt;
    } else if (is_type(type, "tRNS")) {
      png->transparency = true;
    }
  }
}

bool is_sound_png(std::span<const std::uint8_t> bytes) { return png_structure(bytes).has_value(); }

}  // namespace velmoranth_core::media
