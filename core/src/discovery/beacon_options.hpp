#pragma once

#include <asio/ip/address_v4.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/clock.hpp"

namespace velmoranth_core::discovery {

// Largest beacon the receiver accepts; a longer datagram is a receive error and never parsed.
inline constexpr std::size_t beacon_receive_buffer = 4096;

// Where the beacon socket binds, where beacons go and how often. The defaults are the production values;
// every interval is measured on the engine's clock.
struct BeaconOptions {
  asio::ip::address_v4 bindAddress = asio::ip::address_v4::any();
  // Local port of the socket and destination port of every broadcast; 0 binds a system-chosen port.
  std::uint16_t port = 42900;
  // Replaces the broadcast targets worked out from the interfaces (tests send unicast to each other).
  std::optional<std::vector<asio::ip::udp::endpoint>> targets;
  // Longest wait between two cycles of the sender.
  runtime::Clock::Duration interval = std::chrono::seconds(3);
  // A device gets no second reply until more than this after the last one.
  runtime::Clock::Duration replyInterval = std::chrono::seconds(10);
  // Wait after a failed receive.
  runtime::Clock::Duration receivePause = std::chrono::milliseconds(500);
};

}  // namespace velmoranth_core::discovery
