// Runs against the backend of the system it is built for: Linux natively, Windows under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "platform/host_name.hpp"
#include "platform/random.hpp"

namespace platform = velmoranth_core::platform;

TEST(SystemRandom, FillsEveryByteAndDiffersBetweenCalls) {
  // A large buffer crosses the single-call limits of some generators; all of it must be written.
  std::vector<std::uint8_t> first(1 << 20, 0);
  std::vector<std::uint8_t> second(1 << 20, 0);
  ASSERT_TRUE(platform::system_random().fill(first).ok());
  ASSERT_TRUE(platform::system_random().fill(second).ok());
  EXPECT_NE(first, second);
  // Every byte value shows up in a megabyte of real randomness; a zero-filled tail would not.
  std::set<std::uint8_t> seen(first.end() - 4096, first.end());
  EXPECT_GT(seen.size(), 200u);
}

TEST(SystemRandom, EmptyFillSucceeds) {
  std::array<std::uint8_t, 0> none{};
  EXPECT_TRUE(platform::system_random().fill(none).ok());
}

TEST(HostName, IsPresentAndPrintable) {
  const auto name = platform::dns_host_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
  EXPECT_TRUE(std::all_of(name->begin(), name->end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; }));
}
