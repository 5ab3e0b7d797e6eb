#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace velmoranth_core::util {

// Milliseconds since the Unix epoch; 0 for any time before 1970.
std::int64_t unix_millis(std::chrono::system_clock::time_point time);

// The wall clock now, in Unix milliseconds.
std::int64_t unix_millis_now();

// Wall-clock arithmetic stops at the ends of the range instead of overflowing: a time far in the future
// plus an interval stays the latest time there is.
constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace velmoranth_core::util
