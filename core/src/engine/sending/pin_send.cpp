/*
 * Sends one pin change to one peer, as a coroutine that owns its arguments.
 */
#include "engine/sending/pin_send.hpp"

#include <utility>

#include "engine/engine.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

asio::awaitable<void> pin_send_task(Engine engine, PeerTarget target, protocol::SecureMsg pin) {
  // `target` is not moved, because the log line below still needs its name.
  const auto sent = co_await engine->network->secure_request(engine, target, std::move(pin));
  if (!sent) VM_LOG_DEBUG(log_target, "pin to {}: {}", target.peer.name, sent.error().full());
}

}  // namespace velmoranth_core::engine
