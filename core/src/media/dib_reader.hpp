#pragma once

#include <cstdint>
#include <span>

#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

// Where the bitmap bytes come from.
// - Clipboard: a device-independent bitmap without a file header (at least 124 bytes, sides below 65,536);
//   pixels follow the header, the bit-field masks of a 40-byte header and the colour table. A 32-bit
//   uncompressed bitmap whose header names the alpha mask 0xFF000000 is read through bit fields so that the
//   alpha the producer meant survives.
// - File: a bitmap file, the 14-byte file header first; pixels start where the file header says.
// In both modes a 32-bit uncompressed bitmap is opaque: most producers leave the fourth byte 0, so alpha
// comes only through an alpha bit field.
enum class DibMode { Clipboard, File };

// Reads headers of 12, 40, 52, 56, 108 and 124 bytes; uncompressed 1/4/8/16/24/32-bit, run-length 8 and 4
// bit, and 16/32-bit bit-field images; bottom-up rows, or top-down ones (negative height) when uncompressed
// or with bit fields. Refuses other compressions (JPEG, PNG, CMYK...), other header sizes and a side of 0.
// `limit` bounds the RGBA buffer (see rgba_buffer_size).
util::Result<RgbaImage> read_dib(std::span<const std::uint8_t> bytes, DibMode mode,
                                 std::uint64_t limit = default_decode_limit);

}  // namespace velmoranth_core::media
