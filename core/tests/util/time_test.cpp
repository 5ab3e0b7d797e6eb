/*
 * Pins the edge rules of the time helpers: times before the epoch read as 0 milliseconds, and
 * 64-bit sums and differences stop at the ends of the range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "util/time.hpp"

using namespace velmoranth_core::util;
using namespace std::chrono;

TEST(Time, UnixMillisecondsReadZeroBefore1970) {
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_millis(epoch), 0);
  EXPECT_EQ(unix_millis(epoch + milliseconds(1'700'000'000'123)), 1'700'000'000'123);
  // 1999 microseconds are 1.999 milliseconds; the fraction is dropped, not rounded.
  EXPECT_EQ(unix_millis(epoch + microseconds(1999)), 1);
  EXPECT_EQ(unix_millis(epoch - milliseconds(1)), 0);
  EXPECT_EQ(unix_millis(epoch - hours(24 * 365)), 0);
}

TEST(Time, ArithmeticSaturatesAtTheEndsOfTheRange) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t a, b, sum, difference;
  };
  // 0 - min would be one above max, so it saturates, while -1 - min is exactly max and needs no
  // clamping.
  const Case cases[] = {
      {1, 2, 3, -1},           {max, 1, max, max - 1},       {max, max, max, 0},
      {min, -1, min, min + 1}, {min, 1, min + 1, min},       {0, min, min, max},
      {-1, min, min, max},     {max - 5, 10, max, max - 15}, {1, max, max, min + 2},
  };
  for (const auto& [a, b, sum, difference] : cases) {
    EXPECT_EQ(saturating_add(a, b), sum) << a << " + " << b;
    EXPECT_EQ(saturating_sub(a, b), difference) << a << " - " << b;
  }
}
