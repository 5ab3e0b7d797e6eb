#include "media/area_resize.hpp"

#include <algorithm>

namespace velmoranth_core::media {

namespace {

struct Tap {
  std::uint32_t index;
  std::uint64_t weight;
};

// The source pixels one target cell reads along one axis, with integer weights over a common divisor. A
// cell covering whole pixels reads the run from `first` on, `divisor` of them, each of weight 1, so that the
// columns of a shrink are summed straight from the row without taps.
struct Cell {
  std::vector<Tap> taps;
  std::uint64_t divisor = 1;
  bool run = false;
  std::uint32_t first = 0;
};

// Cell bounds are ceil(x·n/out) computed exactly in 64-bit integers as (x·n + out - 1) / out.
std::vector<Cell> axis_cells(std::uint64_t source, std::uint64_t target) {
  std::vector<Cell> cells(static_cast<std::size_t>(target));
  for (std::uint64_t x = 0; x < target; ++x) {
    Cell& cell = cells[static_cast<std::size_t>(x)];
    const std::uint64_t begin = (x * source + target - 1) / target;
    const std::uint64_t end = ((x + 1) * source + target - 1) / target;
    if (end > begin) {
      for (std::uint64_t i = begin; i < end; ++i) cell.taps.push_back({static_cast<std::uint32_t>(i), 1});
      cell.divisor = end - begin;
      cell.run = true;
      cell.first = static_cast<std::uint32_t>(begin);
      continue;
    }
    // The cell centre in source pixel coordinates (pixel i is centred on i) is ((2x + 1)·n - out) / (2·out);
    // the two pixels around it are weighted by their distance to it, over the divisor 2·out.
    const std::int64_t doubled =
        static_cast<std::int64_t>((2 * x + 1) * source) - static_cast<std::int64_t>(target);
    const std::uint64_t scale = 2 * target;
    const std::uint64_t position = doubled > 0 ? static_cast<std::uint64_t>(doubled) : 0;
    const std::uint64_t left = position / scale;  // below `source`, as the centre lies inside the image
    const std::uint64_t right = std::min(left + 1, source - 1);
    const std::uint64_t fraction = position % scale;
    cell.taps.push_back({static_cast<std::uint32_t>(left), scale - fraction});
    cell.taps.push_back({static_cast<std::uint32_t>(right), fraction});
    cell.divisor = scale;
  }
  return cells;
}

}  // namespace

std::vector<std::uint8_t> area_resize(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t out_width,
                                      std::uint32_t out_height) {
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4, 0);
  if (width == 0 || height == 0) return out;
  const auto columns = axis_cells(width, out_width);
  const auto rows = axis_cells(height, out_height);
  const std::size_t stride = std::size_t{width} * 4;
  std::vector<std::uint64_t> row_sums(std::size_t{out_width} * 4);
  std::vector<std::uint64_t> sums(std::size_t{out_width} * 4);
  for (std::uint32_t y = 0; y < out_height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (const Tap& row_tap : rows[y].taps) {
      const std::uint8_t* source_row = pixels.data() + row_tap.index * stride;
      std::fill(row_sums.begin(), row_sums.end(), 0);
      for (std::uint32_t x = 0; x < out_width; ++x) {
        std::uint64_t* sum = row_sums.data() + std::size_t{x} * 4;
        if (columns[x].run) {
          const std::uint8_t* p = source_row + std::size_t{columns[x].first} * 4;
          const std::uint8_t* end = p + columns[x].divisor * 4;
          std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
          for (; p != end; p += 4) {
            s0 += p[0];
            s1 += p[1];
            s2 += p[2];
            s3 += p[3];
          }
          sum[0] = s0;
          sum[1] = s1;
          sum[2] = s2;
          sum[3] = s3;
          continue;
        }
        for (const Tap& column_tap : columns[x].taps) {
          const std::uint8_t* p = source_row + std::size_t{column_tap.index} * 4;
          sum[0] += column_tap.weight * p[0];
          sum[1] += column_tap.weight * p[1];
          sum[2] += column_tap.weight * p[2];
          sum[3] += column_tap.weight * p[3];
        }
      }
      for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += row_tap.weight * row_sums[i];
    }
    for (std::uint32_t x = 0; x < out_width; ++x) {
      const std::uint64_t divisor = columns[x].divisor * rows[y].divisor;
      for (std::size_t c = 0; c < 4; ++c) {
        const std::size_t at = std::size_t{x} * 4 + c;
        out[(std::size_t{y} * out_width) * 4 + at] =
            static_cast<std::uint8_t>((2 * sums[at] + divisor) / (2 * divisor));
      }
    }
  }
  return out;
}

}  // namespace velmoranth_core::media
