#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "media/rgba_image.hpp"

namespace velmoranth_core::media {

// An image file as it came, for example "image/png" bytes from the clipboard or a peer; not checked.
struct EncodedImage {
  std::string mime;
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const EncodedImage&, const EncodedImage&) = default;
};

// The picture of a captured or received clip: raw pixels (never a side of 0 when read from a clipboard) or
// an encoded file.
using ClipImage = std::variant<RgbaImage, EncodedImage>;

}  // namespace velmoranth_core::media
