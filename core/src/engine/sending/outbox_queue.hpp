#pragma once

// Each paired peer's queue of entries that still have to reach it, kept in the engine state and written to
// "outbox.json" after every change made here (staged under the engine lock, written after it).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmoranth_core::engine {

class Engine;

inline constexpr std::size_t outbox_max_items = 20;
// Items queued this long ago or longer are dropped rather than sent (12 hours).
inline constexpr std::int64_t outbox_max_age_ms = 43'200'000;

// Whether an item queued at `queued_ms` is too old at `now_ms`. The difference saturates, so a stamp so far
// back that it would overflow counts as old; a stamp in the future never is.
bool outbox_item_expired(std::int64_t now_ms, std::int64_t queued_ms);

// Queues `entry_id` for the paired peer, stamped with the wall clock now: an earlier item for the same entry
// and every expired item go first, and when more than outbox_max_items remain the oldest go. Has
// "outbox.json" written after the unlock (a failed write leaves memory ahead of the file until the next one),
// then wakes the snapshot pusher. An id that is not paired (any more) gets no queue and changes nothing.
void outbox_push(const Engine& engine, std::string_view peer_id, std::string_view entry_id);

// Takes every item for `entry_id` out of the peer's queue, and the peer out of the map once its queue is
// empty, then has "outbox.json" written whether or not anything was there (a failed write is ignored).
void outbox_remove(const Engine& engine, std::string_view peer_id, std::string_view entry_id);

}  // namespace velmoranth_core::engine
