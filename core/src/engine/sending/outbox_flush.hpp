#pragma once

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

#include "store/outbox.hpp"

namespace velmoranth_core::engine {

class Engine;

// Sends a peer's queued entries as backlog, one after another in queue order. `items` is the queue as the
// scheduler copied it, which also put `peer_id` into the busy set. A delivered, cancelled or too large item,
// or one whose entry left the history, leaves the queue. An item the peer refused stays queued, its refusal
// shown, and the flush goes on; one refused for lack of room is passed over until a later delivery to the
// peer. Any other failure, or a peer that can no longer be reached, stops the flush with the rest still
// queued; after an "unknown peer" answer the peer's queue also waits (send_holds). However it ends, it takes
// `peer_id` out of the busy set and wakes the snapshot pusher.
asio::awaitable<void> outbox_flush_task(Engine engine, std::string peer_id,
                                        std::vector<store::OutItem> items);

}  // namespace velmoranth_core::engine
