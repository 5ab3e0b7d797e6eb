#pragma once

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

#include "store/outbox.hpp"

namespace velmoranth_core::engine {

class Engine;

// Sends a peer's queued entries as backlog, one after another in queue order. `items` is the queue as the
// scheduler copied it, which also put `peer_id` into the busy set. A delivered or cancelled item, or one
// whose entry left the history, leaves the queue; the first other failure, or a peer that can no longer be
// reached, stops the flush with the rest still queued. However it ends, it takes `peer_id` out of the busy
// set and wakes the snapshot pusher.
asio::awaitable<void> outbox_flush_task(Engine engine, std::string peer_id,
                                        std::vector<store::OutItem> items);

}  // namespace velmoranth_core::engine
