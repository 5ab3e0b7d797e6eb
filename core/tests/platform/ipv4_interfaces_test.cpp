#include <gtest/gtest.h>

#include <optional>

#include "platform/ipv4_interfaces.hpp"

using namespace velmoranth_core::platform;

namespace {

// Packs the first number into the top byte, so ip(10, 1, 2, 3) is 0x0A010203. Each part must stay
// within 0 to 255, or it would spill into its neighbour.
constexpr Ipv4 ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

}  // namespace

TEST(Ipv4Interfaces, DropsLoopbackAndLinkLocalAndDerivesTheBroadcast) {
  const struct {
    Ipv4 address;
    // A missing prefix and the impossible 33 both give prefix 0 without a broadcast. A real prefix
    // of 0 differs from them by its broadcast, 255.255.255.255.
    std::optional<unsigned> prefix;
    // Empty when the address has to be dropped.
    std::optional<Ipv4Interface> expected;
  } cases[] = {
      {ip(192, 168, 1, 3), 24, Ipv4Interface{ip(192, 168, 1, 3), 24, ip(192, 168, 1, 255)}},
      {ip(172, 16, 0, 2), 12, Ipv4Interface{ip(172, 16, 0, 2), 12, ip(172, 31, 255, 255)}},
      {ip(10, 1, 2, 3), 8, Ipv4Interface{ip(10, 1, 2, 3), 8, ip(10, 255, 255, 255)}},
      {ip(10, 1, 2, 3), 31, Ipv4Interface{ip(10, 1, 2, 3), 31, ip(10, 1, 2, 3)}},
      {ip(10, 1, 2, 2), 31, Ipv4Interface{ip(10, 1, 2, 2), 31, ip(10, 1, 2, 3)}},
      {ip(10, 1, 2, 3), 32, Ipv4Interface{ip(10, 1, 2, 3), 32, ip(10, 1, 2, 3)}},
      {ip(10, 1, 2, 3), 0, Ipv4Interface{ip(10, 1, 2, 3), 0, ip(255, 255, 255, 255)}},
      {ip(10, 1, 2, 3), std::nullopt, Ipv4Interface{ip(10, 1, 2, 3), 0, std::nullopt}},
      {ip(10, 1, 2, 3), 33, Ipv4Interface{ip(10, 1, 2, 3), 0, std::nullopt}},
      {ip(127, 0, 0, 1), 8, std::nullopt},
      {ip(127, 255, 255, 254), 8, std::nullopt},
      {ip(126, 255, 255, 255), 8, Ipv4Interface{ip(126, 255, 255, 255), 8, ip(126, 255, 255, 255)}},
      {ip(128, 0, 0, 1), 16, Ipv4Interface{ip(128, 0, 0, 1), 16, ip(128, 0, 255, 255)}},
      {ip(169, 254, 0, 1), 16, std::nullopt},
      {ip(169, 254, 255, 255), 16, std::nullopt},
      {ip(169, 253, 1, 1), 16, Ipv4Interface{ip(169, 253, 1, 1), 16, ip(169, 253, 255, 255)}},
      {ip(169, 255, 1, 1), 16, Ipv4Interface{ip(169, 255, 1, 1), 16, ip(169, 255, 255, 255)}},
      {ip(168, 254, 1, 1), 16, Ipv4Interface{ip(168, 254, 1, 1), 16, ip(168, 254, 255, 255)}},
  };
  for (const auto& c : cases) {
    // The 99 appears only in the failure message, where it marks a missing prefix.
    EXPECT_EQ(usable_ipv4_interface(c.address, c.prefix), c.expected)
        << std::hex << c.address << " prefix " << std::dec << c.prefix.value_or(99);
  }
}

// Every machine has a loopback interface, so the system's own list always holds an address to drop.
TEST(Ipv4Interfaces, SystemListHoldsNoLoopbackOrLinkLocalAddress) {
  for (const Ipv4Interface& entry : local_ipv4_interfaces()) {
    EXPECT_NE(entry.address >> 24, 127u) << std::hex << entry.address;
    // The top 16 bits 0xA9FE are 169 and 254.
    EXPECT_NE(entry.address >> 16, 0xA9FEu) << std::hex << entry.address;
  }
}
