/*
 * Picks a decoder by the leading bytes and hands it the whole buffer with the caller's limit;
 * whatever error comes back gets its context in decode_image. try_resize serves the decoders,
 * which can then report a failed allocation as an ordinary error.
 */
#include "media/image_decode.hpp"

#include <new>
#include <stdexcept>
#include <string>

#include "media/decoders.hpp"
#include "media/dib_reader.hpp"
#include "media/image_format.hpp"

namespace velmoranth_core::media {

namespace detail {

// A size beyond max_size() throws length_error, exhausted memory bad_alloc; both leave the buffer
// unchanged. Added bytes are zero, which decode_gif relies on for its transparent screen.
bool try_resize(std::vector<std::uint8_t>& buffer, std::size_t size) noexcept {
  try {
    buffer.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace detail

namespace {

util::Result<RgbaImage> decode_by_format(ImageFormat format, std::span<const std::uint8_t> bytes,
                                         std::uint64_t limit) {
  switch (format) {
    case ImageFormat::Png: return detail::decode_png(bytes, limit);
    case ImageFormat::Jpeg: return detail::decode_jpeg(bytes, limit);
    case ImageFormat::Gif: return detail::decode_gif(bytes, limit);
    case ImageFormat::WebP: return detail::decode_webp(bytes, limit);
    case ImageFormat::Tiff: return detail::decode_tiff(bytes, limit);
    case ImageFormat::Bmp: return read_dib(bytes, DibMode::File, limit);
    case ImageFormat::Unknown: return util::Error(util::ErrorKind::InvalidData, "unknown image format");
    // Formats that are recognised but have no decoder here, such as ICO or AVIF, end up below and
    // are named in the error.
    default: break;
  }
  return util::Error(util::ErrorKind::InvalidData,
                     "the " + std::string(image_format_name(format)) + " image format is not supported");
}

}  // namespace

util::Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  return decode_by_format(sniff_image_format(bytes), bytes, limit).context("image decode");
}

}  // namespace velmoranth_core::media
