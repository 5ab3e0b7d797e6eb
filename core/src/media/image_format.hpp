#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmoranth_core::media {

// Formats told apart by their first bytes. Only the first six are decodable; the others are recognised so
// that the error can name what was found.
enum class ImageFormat {
  Png,
  Jpeg,
  Gif,
  WebP,
  Tiff,
  Bmp,
  Ico,
  Pnm,
  Dds,
  Hdr,
  Avif,
  OpenExr,
  Qoi,
  Farbfeld,
  Unknown
};

// The format by signature, from the first 16 bytes at most; never from a MIME type or a file name.
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

std::string_view image_format_name(ImageFormat format);

}  // namespace velmoranth_core::media
