#pragma once

// What the engine starts and calls of the subsystems around it: the network layer (server, probe, sending,
// secure requests), the discovery sources and the clipboard watcher. The desktop application hands the
// implementations to engine start; engine tests hand in fakes.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/peer_target.hpp"
#include "protocol/device_identity.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"
#include "runtime/channel.hpp"
#include "runtime/watch.hpp"
#include "store/history.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// One sighting of another device by a discovery source.
struct DiscoveredPeer {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> os;
  std::uint16_t port = 0;
  asio::ip::address ip;  // where the device was seen

  bool operator==(const DiscoveredPeer&) const = default;
};

// Sightings travel to the discovery pump through a bounded channel: a source sends with try_send and drops
// the sighting when the channel is full, so a flood of datagrams cannot grow memory.
using DiscoverySender = runtime::BoundedSender<DiscoveredPeer>;
using IdentityReceiver = runtime::WatchReceiver<protocol::DeviceIdentity>;

// Failures come back as error values. Everything that goes wrong with the connection itself (connect, read,
// write, a time-out, a frame or a message that does not decode) carries the transport mark
// (util::Error::transport, mark_transport), which takes the device offline; a local failure (the entry's file
// cannot be read) and an answer of the peer (a refusal, "잘못된 응답") do not. An exception that escapes a
// call is turned into a transport failure by the engine (catch_network_exceptions).
class PeerNetwork {
 public:
  virtual ~PeerNetwork() = default;

  // The server side: accepts connections on the bound listener for the life of the process.
  virtual asio::awaitable<void> accept_loop(Engine engine, asio::ip::tcp::acceptor listener) = 0;
  // A hello round trip with the device at `address`; its hello record or the failure. Touches no state.
  virtual asio::awaitable<util::Result<protocol::Plain::Hello>> probe_peer(
      Engine engine, asio::ip::tcp::endpoint address) = 0;
  // Sends one entry to one peer as a clip; success once the peer acknowledged it.
  virtual asio::awaitable<util::Status> send_entry_to_peer(Engine engine, PeerTarget target,
                                                           store::HistoryEntry entry, bool backlog) = 0;
  // One sealed message to a peer and its answer; success for an acknowledgement.
  virtual asio::awaitable<util::Status> secure_request(Engine engine, PeerTarget target,
                                                       protocol::SecureMsg message) = 0;
};

// The running multicast DNS responder, kept by the engine so that a rename can register the device again.
class MdnsResponder {
 public:
  virtual ~MdnsResponder() = default;

  // Registers this device's service under `identity`, replacing an earlier registration.
  virtual util::Status register_identity(const protocol::DeviceIdentity& identity) = 0;
};

class DiscoveryService {
 public:
  virtual ~DiscoveryService() = default;

  // Sets up the beacon socket and starts the beacon sender and receiver, each with its identity receiver;
  // the error of the step that failed, with nothing left running.
  virtual util::Status start_beacons(const Engine& engine, std::uint16_t port,
                                     IdentityReceiver sender_identity, IdentityReceiver receiver_identity,
                                     DiscoverySender sightings) = 0;
  // Creates the responder, registers this device, starts browsing and the "mdns-browse" thread; the
  // responder, or the error of the step that failed with nothing left running.
  virtual util::Result<std::shared_ptr<MdnsResponder>> start_mdns(const protocol::DeviceIdentity& identity,
                                                                  DiscoverySender sightings) = 0;
};

class ClipboardWatcher {
 public:
  virtual ~ClipboardWatcher() = default;

  // Takes the clipboard's change counter as the engine starts, on the starting thread before the loop's own
  // exists: a copy made once the engine has started is then a change, however late that thread first runs.
  virtual void take_start_counter(const Engine& engine) = 0;
  // The body of the "clipboard-watch" thread.
  virtual void clipboard_watch_loop(Engine engine) = 0;
  // Ends the loop, and returns once a look in progress has ended: a copy being taken as the program ends is
  // then in the history before the last flush. Called from another thread than the loop's.
  virtual void stop_watching() = 0;
};

}  // namespace velmoranth_core::engine
