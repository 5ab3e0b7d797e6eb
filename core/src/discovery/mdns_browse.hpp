#pragma once

#include <memory>
#include <string>

#include "discovery/mdns_responder.hpp"
#include "engine/services.hpp"
#include "protocol/device_identity.hpp"
#include "runtime/channel.hpp"
#include "util/result.hpp"

namespace velmoranth_core::discovery {

// The body of the "mdns-browse" thread: every resolved service of another device becomes a sighting. Ends
// when the stream ends (the responder is gone) or the discovery channel has closed.
void mdns_browse_loop(const std::string& own_id, runtime::Receiver<ResolvedService> events,
                      engine::DiscoverySender sightings);

// Creates the responder, registers this device, browses the service type and starts the "mdns-browse"
// thread; the responder, or the error of the step that failed with nothing left running.
util::Result<std::shared_ptr<engine::MdnsResponder>> start_mdns(const protocol::DeviceIdentity& identity,
                                                                engine::DiscoverySender sightings,
                                                                const MdnsOptions& options);

}  // namespace velmoranth_core::discovery
