#pragma once

// UDP beacons: every cycle this device's beacon goes to the broadcast targets, and each beacon heard from
// another device becomes a sighting and, at most once per reply interval per device, gets a beacon back.

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <memory>

#include "discovery/beacon_options.hpp"
#include "engine/services.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "util/result.hpp"

namespace velmoranth_core::discovery {

using BeaconSocket = std::shared_ptr<asio::ip::udp::socket>;

// The socket both beacon tasks share: address reuse, broadcast, non-blocking, bound to the options' address
// and port. The error of the step that failed.
util::Result<BeaconSocket> open_beacon_socket(const asio::any_io_executor& executor,
                                              const BeaconOptions& options);

// Never returns.
asio::awaitable<void> beacon_send_loop(engine::IdentityReceiver identity, BeaconSocket socket,
                                       BeaconOptions options, runtime::Clock& clock);

// Returns when the discovery channel has closed.
asio::awaitable<void> beacon_receive_loop(BeaconSocket socket, engine::IdentityReceiver identity,
                                          engine::DiscoverySender sightings, BeaconOptions options,
                                          runtime::Clock& clock);

// Opens the socket and spawns the sender, then the receiver; the socket's local address, or the error of
// the step that failed with nothing started. `clock` must outlive the tasks.
util::Result<asio::ip::udp::endpoint> start_beacons(runtime::Runtime& runtime, runtime::Clock& clock,
                                                    const BeaconOptions& options,
                                                    engine::IdentityReceiver sender_identity,
                                                    engine::IdentityReceiver receiver_identity,
                                                    engine::DiscoverySender sightings);

}  // namespace velmoranth_core::discovery
