#pragma once

#include <cstdint>
#include <cstdlib>

namespace velmoranth_core::media {

// The PNG Paeth predictor: whichever of the left, upper and upper-left bytes is nearest to left + up -
// up_left, ties going in that order.
inline std::uint8_t paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
  if (to_up <= to_up_left) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(up_left);
}

}  // namespace velmoranth_core::media
