#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmoranth_core::platform {

// IPv4 addresses are plain numbers here, first octet most significant: 192.168.1.3 is 0xC0A80103.
using Ipv4 = std::uint32_t;

// One IPv4 address of one of this machine's interfaces.
struct Ipv4Interface {
  Ipv4 address = 0;
  // Prefix length of the subnet the system reports for the address; 0 when it reports none.
  std::uint8_t prefix = 0;
  // The address with every host bit set; absent when the system reports no subnet.
  std::optional<Ipv4> broadcast;

  bool operator==(const Ipv4Interface&) const = default;
};

// The record for one address as the system lists it, or nothing for loopback (127/8) and link-local
// (169.254/16) addresses, which no peer on the network can reach. A missing or impossible (over 32) prefix
// counts as no subnet.
std::optional<Ipv4Interface> usable_ipv4_interface(Ipv4 address, std::optional<unsigned> prefix);

// This machine's usable IPv4 interface addresses, in the order the system lists interfaces and their
// addresses; empty when the system query fails. Built anew at each call; safe from any thread.
std::vector<Ipv4Interface> local_ipv4_interfaces();

}  // namespace velmoranth_core::platform
