/*
 * Makes a PNG thumbnail file from the bytes of a picture file. write_thumbnail decodes, picks the
 * size, resizes if needed, encodes and replaces the target file, returning at the first step that
 * fails.
 */
#include "media/thumbnail.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "media/area_resize.hpp"
#include "media/image_decode.hpp"
#include "media/png_encode.hpp"
#include "platform/durable_file.hpp"

namespace velmoranth_core::media {

ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width <= thumbnail_box && height <= thumbnail_box) return {width, height};
  // The tighter side sets the ratio: 1000x500 gives 0.36 and so 360x180. For 5000x3 the height
  // rounds to 0 and is raised to 1.
  const double ratio =
      std::min(static_cast<double>(thumbnail_box) / width, static_cast<double>(thumbnail_box) / height);
  auto side = [ratio](std::uint32_t length) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(length * ratio)));
  };
  return {side(width), side(height)};
}

std::filesystem::path thumbnail_path(const std::filesystem::path& media_dir, std::string_view entry_id) {
  return media_dir / (std::string(entry_id) + ".thumb.png");
}

util::Result<ImageSize> write_thumbnail(std::span<const std::uint8_t> image_file,
                                        const std::filesystem::path& path) {
  VM_TRY(RgbaImage image, decode_image(image_file));
  // Taken before the resize overwrites the sides, since the caller gets the full size.
  const ImageSize full{image.width, image.height};
  const ImageSize small = thumbnail_size(image.width, image.height);
  if (small != full) {
    // The resize needs the old sides, so they change only afterwards; encode_png refuses sides
    // that do not match the pixels.
    image.pixels = area_resize(image.pixels, image.width, image.height, small.width, small.height);
    image.width = small.width;
    image.height = small.height;
  }
  VM_TRY(const auto png, encode_png(image));
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  // Through a temporary sibling, so a thumbnail being replaced is never seen half written; a failed write
  // leaves no temporary behind in the media folder.
  const auto temp = std::filesystem::path(path) += ".tmp";
  auto written = platform::replace_file(path, temp, bytes);
  if (!written) {
    // With an error code the removal does not throw, and the write's own error is what gets
    // returned.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::move(written).error();
  }
  return full;
}

}  // namespace velmoranth_core::media
