#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmoranth_core::media {

// The header and the pixel data of a PNG file whose chunk structure holds together.
struct PngStructure {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 0;
  std::uint8_t colourType = 0;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk
  // The payloads of the IDAT chunks, in order: together one zlib stream.
  std::vector<std::span<const std::uint8_t>> data;
};

// The structure of `bytes` when they hold a PNG file whose chunks hold together: the signature, a legal IHDR
// first, a PLTE before the data of a palette picture, one run of IDAT chunks, IEND last with nothing after
// it, no critical chunk but those four, and every chunk whole with its CRC right. Nothing otherwise. The
// compressed pixels are not inflated.
std::optional<PngStructure> png_structure(std::span<const std::uint8_t> bytes);

// Whether png_structure finds the structure: a pass of CRC over the bytes where a decode costs the whole
// picture; a stream broken inside sound chunks passes.
bool is_sound_png(std::span<const std::uint8_t> bytes);

}  // namespace velmoranth_core::media
