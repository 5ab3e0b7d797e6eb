/*
 * Checks that the fake byte source serves pushed bytes before a counter that starts at the
 * constructor's argument, and that a requested failure hits a single fill.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/fake/random.hpp"

using velmoranth_core::platform::fake::FakeRandom;

TEST(FakeRandom, QueuedBytesComeFirstThenTheCounterStream) {
  FakeRandom random(10);
  random.push({0xAA, 0xBB});
  std::array<std::uint8_t, 4> out{};
  ASSERT_TRUE(random.fill(out).ok());
  // The two queued bytes run out halfway, and the counter supplies 10 and 11.
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xAA, 0xBB, 10, 11}));
}

TEST(FakeRandom, FailNextFailsOnceOnly) {
  FakeRandom random;
  random.fail_next();
  std::array<std::uint8_t, 2> out{};
  const auto failed = random.fill(out);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is_io());
  EXPECT_TRUE(random.fill(out).ok());
}
