/*
 * Runs two coroutines over one shared UDP socket. One sends this device's beacon to every target
 * in each cycle; the other decodes datagrams, turns accepted beacons into sightings for the
 * discovery channel and answers their source directly. Both hold the socket through a shared
 * pointer, so it lives as long as either of them does. Failed sends and receives do not end the
 * loops; a closed discovery channel ends the receiving one.
 */
#include "discovery/beacons.hpp"

#include <asio/socket_base.hpp>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "discovery/beacon_replies.hpp"
#include "discovery/beacon_targets.hpp"
#include "discovery/datagram_receive.hpp"
#include "discovery/log_target.hpp"
#include "platform/ipv4_interfaces.hpp"
#include "protocol/beacon.hpp"
#include "runtime/race.hpp"
#include "util/log.hpp"

namespace velmoranth_core::discovery {

namespace {

std::string endpoint_text(const asio::ip::udp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::string beacon_payload(const protocol::DeviceIdentity& identity) {
  return protocol::encode_beacon(protocol::make_beacon(identity));
}

engine::DiscoveredPeer sighting_of(protocol::Beacon beacon, const asio::ip::udp::endpoint& source) {
  return engine::DiscoveredPeer{.id = std::move(beacon.id),
                                .name = std::move(beacon.name),
                                .platform = std::move(beacon.platform),
                                .os = std::move(beacon.os),
                                .port = beacon.port,
                                .ip = source.address()};
}

}  // namespace

util::Result<BeaconSocket> open_beacon_socket(const asio::any_io_executor& executor,
                                              const BeaconOptions& options) {
  auto socket = std::make_shared<asio::ip::udp::socket>(executor);
  std::error_code error;
  // Captures `error` by reference, so it reports the code of whichever step has just run.
  const auto failed = [&](const char* step) { return util::Error::from_os(error).context(step); };
  socket->open(asio::ip::udp::v4(), error);
  if (error) return failed("beacon socket");
  // Has to come before the bind, which is when the system decides whether the address may be
  // shared.
  socket->set_option(asio::socket_base::reuse_address(true), error);
  if (error) return failed("beacon address reuse");
  socket->set_option(asio::socket_base::broadcast(true), error);
  if (error) return failed("beacon broadcast");
  // Both loops call `send_to` without awaiting it; on a blocking socket a full send buffer would
  // stall the thread that runs the coroutines.
  socket->non_blocking(true, error);
  if (error) return failed("beacon non-blocking mode");
  socket->bind({options.bindAddress, options.port}, error);
  if (error) return failed("beacon bind");
  return socket;
}

asio::awaitable<void> beacon_send_loop(engine::IdentityReceiver identity, BeaconSocket socket,
                                       BeaconOptions options, runtime::Clock& clock) {
  for (;;) {
    // Identity and interfaces are read again in each cycle, so a new name or a newly joined
    // network is picked up without a restart.
    const std::string payload = beacon_payload(identity.current());
    const std::vector<asio::ip::udp::endpoint> targets =
        options.targets ? *options.targets : beacon_targets(platform::local_ipv4_interfaces(), options.port);
    for (const auto& target : targets) {
      // The socket is non-blocking, so a send finishes here; a full send buffer is a failed send.
      std::error_code error;
      socket->send_to(asio::buffer(payload), target, 0, error);
      if (error) VM_LOG_TRACE(log_target, "beacon send {}: {}", endpoint_text(target), error.message());
    }
    // Fixed before the wait, so that the fallback sleep below ends at the same instant instead of
    // adding a second interval.
    const auto deadline = runtime::saturating_add(clock.now(), options.interval);
    auto renamed = identity.changed();
    // An identity change ends the wait early and the new beacon goes out at once. A closed watch
    // would also end it at once, in every cycle, and without the sleep below the loop would spin.
    const auto woke = co_await runtime::until_deadline(clock, deadline, std::move(renamed));
    // A watch that is gone reports no more changes: keep the plain rhythm.
    if (woke && !*woke) co_await clock.sleep_until(deadline);
  }
}

asio::awaitable<void> beacon_receive_loop(BeaconSocket socket, engine::IdentityReceiver identity,
                                          engine::DiscoverySender sightings, BeaconOptions options,
                                          runtime::Clock& clock) {
  std::vector<char> buffer(beacon_receive_buffer);
  ReplyTable replies(options.replyInterval);
  for (;;) {
    auto received = co_await receive_datagram(*socket, buffer);
    if (!received) {
      VM_LOG_DEBUG(log_target, "beacon recv: {}", received.error().full());
      // Keeps a lasting socket error from turning the loop into a busy spin.
      co_await clock.sleep_for(options.receivePause);
      continue;
    }
    auto beacon = protocol::decode_beacon(std::string_view(buffer.data(), received->size));
    if (!beacon) continue;
    // One snapshot per datagram: the id checked here and the beacon sent back belong to the same
    // identity.
    const protocol::DeviceIdentity self = identity.current();
    if (!protocol::beacon_accepted(*beacon, self.id)) continue;
    // Copied now because the beacon is moved into the sighting before the reply table needs its
    // id.
    const std::string id = beacon->id;
    // A full channel drops this sighting only; the next beacon of the device comes within seconds.
    if (sightings.try_send(sighting_of(std::move(beacon).value(), received->source)) ==
        runtime::TrySend::Closed) {
      co_return;
    }
    // The reply counts as given before it is sent, so a failed send is not retried within the
    // interval. With the defaults, beacons heard at 0, 3, 6, 9 and 12 seconds get replies at 0 and
    // 12.
    if (!replies.should_reply(id, clock.now())) continue;
    std::error_code ignored;
    socket->send_to(asio::buffer(beacon_payload(self)), received->source, 0, ignored);
  }
}

util::Result<asio::ip::udp::endpoint> start_beacons(runtime::Runtime& runtime, runtime::Clock& clock,
                                                    const BeaconOptions& options,
                                                    engine::IdentityReceiver sender_identity,
                                                    engine::IdentityReceiver receiver_identity,
                                                    engine::DiscoverySender sightings) {
  VM_TRY(BeaconSocket socket, open_beacon_socket(runtime.executor(), options));
  std::error_code error;
  // Asks the socket rather than the options, since port 0 lets the system choose. A failure here
  // returns before either task has been spawned.
  const auto local = socket->local_endpoint(error);
  if (error) return util::Error::from_os(error).context("beacon address");
  // The sender gets a copy of the socket pointer and the receiver takes the last one, so this
  // order matters: moving it first would leave the sender a null socket.
  runtime.spawn(beacon_send_loop(std::move(sender_identity), socket, options, clock));
  runtime.spawn(beacon_receive_loop(std::move(socket), std::move(receiver_identity), std::move(sightings),
                                    options, clock));
  return local;
}

}  // namespace velmoranth_core::discovery
