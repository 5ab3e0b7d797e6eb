#pragma once

// A compact multicast DNS responder and browser for one service of this device and one browsed type. It
// runs on a thread of its own ("mdns-responder") with one UDP socket shared with any other stack on the
// host: it announces the registration (twice, a second apart, with goodbyes for what a new registration
// drops), answers queries for its records, and browses with a bounded cache whose resolved services it
// hands to a bounded stream.

#include <asio/ip/address_v4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/mdns_cache.hpp"
#include "discovery/mdns_service.hpp"
#include "engine/services.hpp"
#include "platform/ipv4_interfaces.hpp"
#include "runtime/channel.hpp"
#include "util/result.hpp"

namespace velmoranth_core::discovery {

struct MdnsOptions {
  asio::ip::address_v4 group = asio::ip::address_v4({224, 0, 0, 251});
  std::uint16_t port = 5353;
  // The interface addresses to serve; by default this machine's, looked at again every few seconds.
  std::optional<std::vector<platform::Ipv4>> interfaces;
  CacheLimits cache;
  // Resolved services that may wait for the browse thread; beyond that they are dropped.
  std::size_t eventQueue = 256;
};

class Responder final : public engine::MdnsResponder {
 public:
  // Opens the socket, joins the group on every interface and starts the thread.
  static util::Result<std::shared_ptr<Responder>> create(const MdnsOptions& options);

  // Stops the thread; never call it from the thread itself.
  ~Responder() override;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Replaces the registration: goodbyes for the records it drops, then announcements of the new ones. The
  // work is handed to the responder's thread, so this never fails.
  util::Status register_identity(const protocol::DeviceIdentity& identity) override;

  // Starts browsing `type` (once); the stream of its resolved services, which ends when the responder goes.
  runtime::Receiver<ResolvedService> browse(std::string type);

  struct State;

 private:
  explicit Responder(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace velmoranth_core::discovery
