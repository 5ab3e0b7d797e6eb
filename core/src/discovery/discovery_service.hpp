#pragma once

#include <cstdint>
#include <memory>

#include "discovery/beacon_options.hpp"
#include "discovery/mdns_responder.hpp"
#include "engine/services.hpp"

namespace velmoranth_core::discovery {

struct DiscoveryOptions {
  // The beacon port comes from the start record; the port here is not used.
  BeaconOptions beacons;
  MdnsOptions mdns;
};

// The discovery sources the desktop application hands to engine start: UDP beacons on the engine's runtime
// and clock, and the multicast DNS responder with its browse thread.
class SystemDiscovery final : public engine::DiscoveryService {
 public:
  explicit SystemDiscovery(DiscoveryOptions options = {}) : options_(std::move(options)) {}

  util::Status start_beacons(const engine::Engine& engine, std::uint16_t port,
                             engine::IdentityReceiver sender_identity,
                             engine::IdentityReceiver receiver_identity,
                             engine::DiscoverySender sightings) override;

  util::Result<std::shared_ptr<engine::MdnsResponder>> start_mdns(const protocol::DeviceIdentity& identity,
                                                                  engine::DiscoverySender sightings) override;

 private:
  DiscoveryOptions options_;
};

}  // namespace velmoranth_core::discovery
