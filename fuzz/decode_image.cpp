#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "media/image_decode.hpp"

namespace {

constexpr std::uint64_t limit = 16 << 20;

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
         bytes[3];
}

// libpng checks every chunk's checksum, so nearly every mutation inside a chunk stops there. A PNG input is
// decoded a second time with each checksum recomputed, which lets the mutations reach the chunk readers.
std::vector<std::uint8_t> with_png_checksums_repaired(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> png(input.begin(), input.end());
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = big_endian_32(png.data() + at);
    if (length > png.size() - at - 12) break;
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, length + 4));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + std::size_t{length};
  }
  return png;
}

// A decoded image must hold exactly its RGBA buffer, within the limit.
void decode_and_check(std::span<const std::uint8_t> input) {
  const auto image = velmoranth_core::media::decode_image(input, limit);
  if (image.ok() && image->pixels.size() != std::size_t{image->width} * image->height * 4) std::abort();
  if (image.ok() && image->pixels.size() > limit) std::abort();
}

}  // namespace

// Every format behind one entry point, with a small memory limit so that big announced sizes take the
// refusal path instead of exhausting the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  decode_and_check(input);
  if (size > 8 && data[0] == 0x89 && data[1] == 'P') decode_and_check(with_png_checksums_repaired(input));
  return 0;
}
