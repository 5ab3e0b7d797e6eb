#include "media/rgba_image.hpp"

#include <string>

namespace velmoranth_core::media {

util::Result<std::size_t> rgba_buffer_size(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  if (width == 0 || height == 0) return std::size_t{0};
  if (width > limit / 4 / height) {
    return util::Error(util::ErrorKind::InvalidData,
                       "image of " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels needs more than the memory limit of " + std::to_string(limit) + " bytes");
  }
  return static_cast<std::size_t>(width * height * 4);
}

}  // namespace velmoranth_core::media
