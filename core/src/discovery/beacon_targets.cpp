/*
 * Builds the destinations of one send cycle, starting from the limited broadcast address so that
 * the list is never empty.
 */
#include "discovery/beacon_targets.hpp"

#include <algorithm>

namespace velmoranth_core::discovery {

std::vector<asio::ip::udp::endpoint> beacon_targets(const std::vector<platform::Ipv4Interface>& interfaces,
                                                    std::uint16_t port) {
  std::vector<asio::ip::udp::endpoint> targets{{asio::ip::address_v4::broadcast(), port}};
  for (const auto& entry : interfaces) {
    if (!entry.broadcast) continue;
    const asio::ip::udp::endpoint target{asio::ip::address_v4(*entry.broadcast), port};
    // Interfaces on one subnet share a broadcast address; without this search each would receive
    // the beacon twice.
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
  }
  return targets;
}

}  // namespace velmoranth_core::discovery
