/*
 * Computes the size of a picture's RGBA buffer and words the refusal when the memory limit is
 * passed.
 */
#include "media/rgba_image.hpp"

#include <string>

namespace velmoranth_core::media {

util::Error memory_limit_error(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  return util::Error(util::ErrorKind::InvalidData,
                     "image of " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels needs more than the memory limit of " + std::to_string(limit) + " bytes");
}

util::Result<std::size_t> rgba_buffer_size(std::uint64_t width, std::uint64_t height, std::uint64_t limit,
                                           std::uint64_t library_bytes) {
  if (width == 0 || height == 0) return std::size_t{0};
  // Dividing the limit avoids overflow, and the subtraction cannot wrap once the first test has
  // passed: with limit 100, 5x5 leaves 0 for library_bytes.
  if (width > limit / 4 / height || library_bytes > limit - width * height * 4) {
    return memory_limit_error(width, height, limit);
  }
  return static_cast<std::size_t>(width * height * 4);
}

}  // namespace velmoranth_core::media
