#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::media {

// Thumbnails fit inside this square.
inline constexpr std::uint32_t thumbnail_box = 360;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The thumbnail size of a width × height picture: the same when both sides fit the box, else shrunk to fit
// keeping the aspect ratio, each side rounded half away from zero and at least 1.
ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// "<id>.thumb.png" in the media folder.
std::filesystem::path thumbnail_path(const std::filesystem::path& media_dir, std::string_view entry_id);

// Decodes the image file bytes, shrinks the picture to thumbnail_size with the area-averaging resize,
// encodes it as PNG and writes it owner-only to `path`, replacing any file there. Returns the size of the
// full picture. Nothing is written when decoding or encoding fails; a failed write carries the I/O mark.
util::Result<ImageSize> write_thumbnail(std::span<const std::uint8_t> image_file,
                                        const std::filesystem::path& path);

}  // namespace velmoranth_core::media
