#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/dib_reader.hpp"

// Both modes over the same bytes: as clipboard data, and as a bitmap file. A clipboard bitmap never has a
// side of 65,536 or more.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace media = velmoranth_core::media;
  constexpr std::uint64_t limit = 16 << 20;
  for (const auto mode : {media::DibMode::Clipboard, media::DibMode::File}) {
    const auto image = media::read_dib(std::span(data, size), mode, limit);
    if (!image.ok()) continue;
    if (image->width == 0 || image->height == 0) std::abort();
    if (image->pixels.size() != std::size_t{image->width} * image->height * 4) std::abort();
    if (mode == media::DibMode::Clipboard && (image->width >= 65536 || image->height >= 65536)) std::abort();
  }
  return 0;
}
