/*
 * Decodes a PNG in three passes over memory. The chunks are walked to take the size from IHDR and
 * to join the IDAT data, zlib inflates that data into filtered rows, and each row's filter is then
 * undone from the top down, because a row may refer to the one above. Whatever does not fit the
 * expected form ends in an InvalidData error.
 */
#include "png_test_decoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmoranth_test {

namespace util = velmoranth_core::util;
namespace media = velmoranth_core::media;

namespace {

util::Error refused(const std::string& why) {
  return util::Error(util::ErrorKind::InvalidData, "png: " + why);
}

// The caller must make sure that four bytes exist at this offset. Each high byte is widened before
// its shift, so one of 0x80 or more cannot reach a sign bit.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Picks the neighbour closest to left + up - up_left, with ties going to left, then up. For 10, 20
// and 15 the estimate is 15, so up_left wins.
std::uint8_t paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(to_up <= to_up_left ? up : up_left);
}

}  // namespace

util::Result<media::RgbaImage> decode_own_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 8 bytes of signature and 25 of the IHDR chunk are the least that can follow.
  if (bytes.size() < 8 + 25 || !std::equal(std::begin(signature), std::end(signature), bytes.begin())) {
    return refused("no signature");
  }
  media::RgbaImage image;
  std::vector<std::uint8_t> deflated;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = big_endian(bytes, at);
    // The loop condition keeps this subtraction from going below zero, and nothing is added to an
    // untrusted length. The 12 bytes are the chunk's length, type and checksum.
    if (length > bytes.size() - at - 12) return refused("chunk beyond the data");
    const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
    const auto body = bytes.subspan(at + 8, length);
    if (type == "IHDR") {
      // The length is tested first, so the indexes after it stay inside the body.
      if (length != 13 || body[8] != 8 || body[9] != 6 || body[12] != 0) return refused("not 8-bit RGBA");
      image.width = big_endian(body, 0);
      image.height = big_endian(body, 4);
    } else if (type == "IDAT") {
      // The data may be split over several IDAT chunks, which together form one zlib stream.
      deflated.insert(deflated.end(), body.begin(), body.end());
    }
    at += 12 + length;
  }
  // The size is still zero when no IHDR was found, and the upper limit keeps the buffers below
  // about 67 MB each.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    return refused("size");
  }
  const std::size_t stride = std::size_t{image.width} * 4;
  // Each row has one filter byte before its pixels: a 2 x 2 image has a stride of 8 and needs 18
  // bytes.
  std::vector<std::uint8_t> rows((stride + 1) * image.height);
  uLongf rows_size = static_cast<uLongf>(rows.size());
  if (uncompress(rows.data(), &rows_size, deflated.data(), static_cast<uLong>(deflated.size())) != Z_OK ||
      rows_size != rows.size()) {
    return refused("image data");
  }
  image.pixels.resize(stride * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = rows[y * (stride + 1)];
    const std::uint8_t* in = rows.data() + y * (stride + 1) + 1;
    std::uint8_t* out = image.pixels.data() + y * stride;
    // Points at the row already decoded, not at the filtered input, as the filters predict from
    // finished pixels.
    const std::uint8_t* above = y == 0 ? nullptr : out - stride;
    for (std::size_t x = 0; x < stride; ++x) {
      // Neighbours lie one whole pixel back, 4 bytes, and count as zero outside the image.
      const int left = x >= 4 ? out[x - 4] : 0;
      const int up = above != nullptr ? above[x] : 0;
      const int up_left = above != nullptr && x >= 4 ? above[x - 4] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = paeth(left, up, up_left); break;
        default: return refused("filter");
      }
      // The sum wraps at 256, as the format requires: 250 + 10 gives 4.
      out[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return image;
}

}  // namespace velmoranth_test
