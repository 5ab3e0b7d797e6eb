/*
 * Tells an image format from its leading bytes by trying fixed signatures in order; the first
 * match wins, and no match gives Unknown. Nothing behind the signature is looked at, so a match
 * does not mean that the image will decode.
 */
#include "media/image_format.hpp"

#include <algorithm>

namespace velmoranth_core::media {

namespace {

// False when the bytes end before the signature does, so empty or short input falls through to
// Unknown. The cast matters where char is signed: '\x89' would be -119 there and never equal the
// byte 137.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t at = 0) {
  if (bytes.size() < at + signature.size()) return false;
  return std::equal(
      signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
      [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

}  // namespace

ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  // The furthest test ends at byte 12 ("WEBP" at 8, "ftypavif" at 4), so 16 bytes are enough.
  bytes = bytes.first(std::min<std::size_t>(bytes.size(), 16));
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (starts_with(bytes, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
  if (starts_with(bytes, "GIF89a"sv) || starts_with(bytes, "GIF87a"sv)) return ImageFormat::Gif;
  // RIFF also holds WAV and AVI, so the form type behind the four size bytes has to match as well.
  if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return ImageFormat::WebP;
  // Big-endian and little-endian TIFF. The sv suffix keeps the zero bytes; as a plain C string the
  // first signature would end after "MM" and match far more.
  if (starts_with(bytes, "MM\x00\x2a"sv) || starts_with(bytes, "II\x2a\x00"sv)) return ImageFormat::Tiff;
  if (starts_with(bytes, "BM"sv)) return ImageFormat::Bmp;
  if (starts_with(bytes, "\x00\x00\x01\x00"sv)) return ImageFormat::Ico;
  // "P1" to "P7"; the byte after the digit is not checked.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return ImageFormat::Pnm;
  if (starts_with(bytes, "DDS "sv)) return ImageFormat::Dds;
  if (starts_with(bytes, "#?RADIANCE"sv) || starts_with(bytes, "#?RGBE"sv)) return ImageFormat::Hdr;
  // The first four bytes hold the size of the box, which varies, so the comparison starts behind
  // them.
  if (starts_with(bytes, "ftypavif"sv, 4) || starts_with(bytes, "ftypavis"sv, 4)) return ImageFormat::Avif;
  if (starts_with(bytes, "\x76\x2f\x31\x01"sv)) return ImageFormat::OpenExr;
  if (starts_with(bytes, "qoif"sv)) return ImageFormat::Qoi;
  if (starts_with(bytes, "farbfeld"sv)) return ImageFormat::Farbfeld;
  return ImageFormat::Unknown;
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Ico: return "ICO";
    case ImageFormat::Pnm: return "PNM";
    case ImageFormat::Dds: return "DDS";
    case ImageFormat::Hdr: return "HDR";
    case ImageFormat::Avif: return "AVIF";
    case ImageFormat::OpenExr: return "OpenEXR";
    case ImageFormat::Qoi: return "QOI";
    case ImageFormat::Farbfeld: return "farbfeld";
    // Shares the final return with values outside the enumeration.
    case ImageFormat::Unknown: break;
  }
  return "unknown";
}

}  // namespace velmoranth_core::media
