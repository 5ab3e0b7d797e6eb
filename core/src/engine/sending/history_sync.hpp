#pragma once

// Keeping a peer's history in step with this device's: a batch of recent text entries goes to each online
// peer that advertises history sync, and the peer's record remembers how far it has been synced.

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/peer_target.hpp"
#include "protocol/secure.hpp"
#include "runtime/clock.hpp"
#include "store/config.hpp"

namespace velmoranth_core::engine {

class Engine;
struct EngineState;

inline constexpr std::size_t history_batch_max_items = 200;

// A peer that needs a history sync, with the newest time it is to be brought up to.
struct HistorySyncJob {
  store::PairedPeer peer;
  std::int64_t newest = 0;  // Unix ms

  bool operator==(const HistorySyncJob&) const = default;
};

struct HistoryBatch {
  std::vector<protocol::HistItem> items;
  // What the peer's historySyncedMs becomes once the batch is delivered.
  std::int64_t syncedMs = 0;

  bool operator==(const HistoryBatch&) const = default;
};

// The busy-set key of a peer's running history sync.
std::string history_busy_key(std::string_view peer_id);

// The time of the newest text entry that is not sensitive, whoever it came from; 0 when there is none.
// The caller holds the engine lock, as for the two below.
std::int64_t newest_shareable_text_ms(const EngineState& state);

// The paired peers, in configuration order, that are online, listed "history" in their hello, have neither
// a flush nor a history sync running nor anything queued, were synced to before `newest`, and stand at a
// confirmed address (unconfirmed_move.hpp).
std::vector<HistorySyncJob> history_sync_candidates(const EngineState& state, std::int64_t newest,
                                                    runtime::Clock::Instant now);

// The entries the job's peer is sent, newest first: text, not sensitive, not from that peer itself, and
// newer than its last sync unless pinned; at most history_batch_max_items taken, and no more than fit one
// sealed message within the frame limit. An entry without text, or one too large for any message, counts
// as taken without giving an item and leaves room for the entries after it.
HistoryBatch history_batch(const EngineState& state, const HistorySyncJob& job);

// Sends the batch as one history message. On the peer's acknowledgement it logs the count and raises the
// peer's sync mark to `synced_ms`, unless the target's address was unconfirmed by then (logged at debug
// level); a failure is logged at debug level and leaves the mark, so a later pass tries again. However it
// ends, it takes `busy_key` out of the busy set.
asio::awaitable<void> history_sync_task(Engine engine, PeerTarget target,
                                        std::vector<protocol::HistItem> items, std::int64_t synced_ms,
                                        std::string busy_key);

// Raises the paired peer's historySyncedMs to `time_ms` and saves the configuration; a mark already there
// or beyond, or an unknown peer, changes and saves nothing. A failed save is ignored.
void set_history_synced(const Engine& engine, std::string_view peer_id, std::int64_t time_ms);

}  // namespace velmoranth_core::engine
