#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "media/decoders.hpp"
#include "media/png_check.hpp"
#include "media/png_paeth.hpp"

namespace velmoranth_core::media::detail {

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Calls `body` with each of 0 … Step - 1 as a constant, so that the bytes of a pixel are separate values.
template <std::size_t Step, typename Body>
inline void for_each_byte_of_pixel(Body&& body) {
  [&]<std::size_t... K>(std::index_sequence<K...>) { (body(K), ...); }
  (std::make_index_sequence<Step>{});
}

// The filters that predict from the pixel on the left, for pixels of `Step` bytes: each byte depends on the
// one a pixel before it, so the bytes of one pixel are undone side by side, with the left and upper-left
// pixels held in registers, where a loop over single bytes waits on each store before the next load.
template <std::size_t Step>
void unfilter_sub(std::uint8_t* row, std::size_t length) {
  std::array<std::uint8_t, Step> left{};
  for (std::size_t i = 0; i < length; i += Step) {
    for_each_byte_of_pixel<Step>([&](std::size_t k) {
      left[k] = static_cast<std::uint8_t>(row[i + k] + left[k]);
      row[i + k] = left[k];
    });
  }
}

template <std::size_t Step>
void unfilter_average(std::uint8_t* row, const std::uint8_t* above, std::size_t length) {
  std::array<std::uint8_t, Step> left{};
  for (std::size_t i = 0; i < length; i += Step) {
    for_each_byte_of_pixel<Step>([&](std::size_t k) {
      left[k] = static_cast<std::uint8_t>(row[i + k] + ((left[k] + above[i + k]) >> 1));
      row[i + k] = left[k];
    });
  }
}

template <std::size_t Step>
void unfilter_paeth(std::uint8_t* row, const std::uint8_t* above, std::size_t length) {
  std::array<std::uint8_t, Step> left{};
  std::array<std::uint8_t, Step> up_left{};
  for (std::size_t i = 0; i < length; i += Step) {
    for_each_byte_of_pixel<Step>([&](std::size_t k) {
      const std::uint8_t up = above[i + k];
      left[k] = static_cast<std::uint8_t>(row[i + k] + paeth(left[k], up, up_left[k]));
      row[i + k] = left[k];
      up_left[k] = up;
    });
  }
}

// Undoes one row's filter in place; `Step` is the bytes of a pixel, `above` the row before, unfiltered, and
// `length` a whole number of pixels.
template <std::size_t Step>
bool unfilter_row(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t length) {
  switch (type) {
    case 0: return true;
    case 1: unfilter_sub<Step>(row, length); return true;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      return true;
    case 3: unfilter_average<Step>(row, above, length); return true;
    case 4: unfilter_paeth<Step>(row, above, length); return true;
    default: return false;
  }
}

}  // namespace

std::optional<RgbaImage> decode_png_whole(Bytes bytes, std::uint64_t limit) {
  const std::optional<PngStructure> png = png_structure(bytes);
  if (!png || png->bitDepth != 8 || png->interlaced || png->transparency) return std::nullopt;
  if (png->colourType != 2 && png->colourType != 6) return std::nullopt;
  // First the pixels alone, which bounds the sides so that the sizes below cannot overflow.
  if (!rgba_buffer_size(png->width, png->height, limit)) return std::nullopt;
  const bool has_alpha = png->colourType == 6;
  const std::size_t step = has_alpha ? 4 : 3;
  const std::uint64_t row_bytes = std::uint64_t{png->width} * step;
  const std::uint64_t rows_size = (row_bytes + 1) * png->height;
  std::uint64_t joined_size = 0;
  if (png->data.size() > 1) {
    for (const auto& data : png->data) joined_size += data.size();
  }
  // Besides the pixels: the inflated rows (inside the pixels' buffer for RGBA, whose rows are then moved up
  // over their filter bytes), a row of zeros above the first and the data joined when it spans chunks.
  const std::uint64_t held = (has_alpha ? png->height : rows_size) + row_bytes + joined_size;
  const auto size = rgba_buffer_size(png->width, png->height, limit, held);
  if (!size) return std::nullopt;

  std::vector<std::uint8_t> joined;
  Bytes stream = png->data.front();
  if (png->data.size() > 1) {
    if (!try_resize(joined, static_cast<std::size_t>(joined_size))) return std::nullopt;
    auto end = joined.begin();
    for (const auto& data : png->data) end = std::copy(data.begin(), data.end(), end);
    stream = joined;
  }
  RgbaImage image{png->width, png->height, {}};
  std::vector<std::uint8_t> rgb_rows;
  std::vector<std::uint8_t>& rows = has_alpha ? image.pixels : rgb_rows;
  std::vector<std::uint8_t> zeros;
  if (!try_resize(rows, static_cast<std::size_t>(rows_size)) ||
      !try_resize(zeros, static_cast<std::size_t>(row_bytes)))
    return std::nullopt;
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  std::size_t read = 0;
  std::size_t written = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(), rows.data(),
                                    rows.size(), &read, &written) != LIBDEFLATE_SUCCESS ||
      read != stream.size() || written != rows.size())
    return std::nullopt;
  joined = std::vector<std::uint8_t>();

  const std::size_t line = static_cast<std::size_t>(row_bytes);
  const std::uint8_t* above = zeros.data();
  for (std::size_t y = 0; y < png->height; ++y) {
    std::uint8_t* row = rows.data() + y * (line + 1);
    const bool undone = has_alpha ? unfilter_row<4>(row[0], row + 1, above, line)
                                  : unfilter_row<3>(row[0], row + 1, above, line);
    if (!undone) return std::nullopt;
    above = row + 1;
  }
  if (has_alpha) {
    for (std::size_t y = 0; y < png->height; ++y)
      std::memmove(image.pixels.data() + y * line, image.pixels.data() + y * (line + 1) + 1, line);
    image.pixels.resize(*size);
    return image;
  }
  if (!try_resize(image.pixels, *size)) return std::nullopt;
  std::uint8_t* out = image.pixels.data();
  for (std::size_t y = 0; y < png->height; ++y) {
    const std::uint8_t* in = rgb_rows.data() + y * (line + 1) + 1;
    for (std::size_t x = 0; x < png->width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 0xFF;
    }
  }
  return image;
}

}  // namespace velmoranth_core::media::detail
