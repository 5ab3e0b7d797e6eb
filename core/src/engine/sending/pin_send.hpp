#pragma once

// A pin change sent to one paired peer.

#include <asio/awaitable.hpp>

#include "engine/peer_target.hpp"
#include "protocol/secure.hpp"

namespace velmoranth_core::engine {

class Engine;

// Sends the pin message `pin` to `target` as a secure request. A failure is logged at debug ("pin to {name}:
// {error}") and dropped: a pin change that did not reach a peer is neither retried nor queued.
asio::awaitable<void> pin_send_task(Engine engine, PeerTarget target, protocol::SecureMsg pin);

}  // namespace velmoranth_core::engine
