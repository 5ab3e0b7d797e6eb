#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/image_decode.hpp"

// Every format behind one entry point, with a small memory limit so that big announced sizes take the
// refusal path instead of exhausting the fuzzer. A decoded image must hold exactly its RGBA buffer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t limit = 16 << 20;
  const auto image = velmoranth_core::media::decode_image(std::span(data, size), limit);
  if (image.ok() && image->pixels.size() != std::size_t{image->width} * image->height * 4) std::abort();
  if (image.ok() && image->pixels.size() > limit) std::abort();
  return 0;
}
