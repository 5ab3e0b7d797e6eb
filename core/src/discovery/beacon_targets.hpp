#pragma once

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <vector>

#include "platform/ipv4_interfaces.hpp"

namespace velmoranth_core::discovery {

// Where one cycle of the sender goes: 255.255.255.255, then each interface's broadcast address in the
// interfaces' order, every address once, all on `port`.
std::vector<asio::ip::udp::endpoint> beacon_targets(const std::vector<platform::Ipv4Interface>& interfaces,
                                                    std::uint16_t port);

}  // namespace velmoranth_core::discovery
