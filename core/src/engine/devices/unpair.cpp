#include "engine/devices/unpair.hpp"

#include <utility>

#include "engine/engine.hpp"
#include "engine/devices/peer_ops.hpp"
#include "engine/peer_target.hpp"
#include "runtime/race.hpp"

namespace velmoranth_core::engine {

asio::awaitable<void> unpair_device(Engine engine, std::string id) {
  std::optional<PeerTarget> target = peer_target(engine, id);
  // Before any network activity: a notification cut short never leaves the pairing half removed here.
  forget_peer(engine, id);
  if (!target) co_return;
  protocol::SecureMsg message{.message = protocol::SecureMsg::Unpair{}};
  auto request = engine->network->secure_request(engine, std::move(*target), std::move(message));
  // The peer learns of it or it does not: a peer that missed it hears "not paired" on its next request.
  static_cast<void>(co_await runtime::within(engine->clock, engine->config.limits.net.unpairOverall,
                                             std::move(request)));
}

}  // namespace velmoranth_core::engine
