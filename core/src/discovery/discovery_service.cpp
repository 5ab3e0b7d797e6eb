/*
 * Connects the engine's discovery interface to this namespace's beacon and multicast DNS
 * functions, adding the stored options to each call.
 */
#include "discovery/discovery_service.hpp"

#include <utility>

#include "discovery/beacons.hpp"
#include "discovery/mdns_browse.hpp"
#include "engine/engine.hpp"

namespace velmoranth_core::discovery {

util::Status SystemDiscovery::start_beacons(const engine::Engine& engine, std::uint16_t port,
                                            engine::IdentityReceiver sender_identity,
                                            engine::IdentityReceiver receiver_identity,
                                            engine::DiscoverySender sightings) {
  // Works on a copy, so the caller's port does not change the stored options.
  BeaconOptions options = options_.beacons;
  options.port = port;
  // The qualification is needed: inside the member, the bare name would find the member itself.
  // The bound address is dropped and only a failure is passed on.
  VM_TRY_STATUS(discovery::start_beacons(engine->runtime, engine->clock, options, std::move(sender_identity),
                                         std::move(receiver_identity), std::move(sightings)));
  return {};
}

util::Result<std::shared_ptr<engine::MdnsResponder>> SystemDiscovery::start_mdns(
    const protocol::DeviceIdentity& identity, engine::DiscoverySender sightings) {
  return discovery::start_mdns(identity, std::move(sightings), options_.mdns);
}

}  // namespace velmoranth_core::discovery
