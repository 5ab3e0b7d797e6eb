/*
 * Connects the responder to the discovery channel. Start-up creates the responder, registers this
 * device, opens the browse stream and hands that stream to a thread, which turns resolved services
 * into sightings and passes them on without waiting for room. The thread holds the stream but not
 * the responder, so it does not keep the responder alive.
 */
#include "discovery/mdns_browse.hpp"

#include <utility>

#include "engine/named_thread.hpp"
#include "platform/ipv4_interfaces.hpp"

namespace velmoranth_core::discovery {

void mdns_browse_loop(const std::string& own_id, runtime::Receiver<ResolvedService> events,
                      engine::DiscoverySender sightings) {
  while (auto service = events.blocking_recv()) {
    auto seen = sighting_from_service(own_id, *service, platform::local_ipv4_interfaces);
    if (!seen) continue;
    // A full channel drops this sighting only.
    if (sightings.try_send(std::move(*seen)) == runtime::TrySend::Closed) return;
  }
}

util::Result<std::shared_ptr<engine::MdnsResponder>> start_mdns(const protocol::DeviceIdentity& identity,
                                                                engine::DiscoverySender sightings,
                                                                const MdnsOptions& options) {
  VM_TRY(std::shared_ptr<Responder> responder, Responder::create(options));
  VM_TRY_STATUS(responder->register_identity(identity));
  // std::function wants a copyable body; the stream moves into the thread through a shared slot.
  auto events =
      std::make_shared<runtime::Receiver<ResolvedService>>(responder->browse(std::string(service_type)));
  VM_TRY_STATUS(engine::start_named_thread(
      "mdns-browse", [own_id = identity.id, events, sightings = std::move(sightings)]() mutable {
        // Moving the stream out empties the shared slot, so this body can run only once. The
        // closure owns its copy of own_id because the loop takes it by reference.
        mdns_browse_loop(own_id, std::move(*events), std::move(sightings));
      }));
  return std::shared_ptr<engine::MdnsResponder>(std::move(responder));
}

}  // namespace velmoranth_core::discovery
