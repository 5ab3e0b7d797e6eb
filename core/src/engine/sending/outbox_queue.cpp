/*
 * Edits a peer's queue and stages the outbox within one state access, so what is staged matches
 * the edit, and writes only after that access ends. A removal does not wake the snapshot pusher;
 * during a flush, the BusyKeyRelease does so at the end.
 */
#include "engine/sending/outbox_queue.hpp"

#include <string>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/state_saves.hpp"
#include "store/outbox.hpp"
#include "util/time.hpp"

namespace velmoranth_core::engine {

bool outbox_item_expired(std::int64_t now_ms, std::int64_t queued_ms) {
  // The limit itself counts as expired: an item queued at 1'000 is still good at 43'200'999 and
  // expired at 43'201'000.
  return util::saturating_sub(now_ms, queued_ms) >= outbox_max_age_ms;
}

void outbox_push(const Engine& engine, std::string_view peer_id, std::string_view entry_id) {
  const bool queued = engine.with_state([&](EngineState& state) {
    // A send that was under way when its peer was forgotten must not bring the peer's queue back.
    if (!is_paired(state, peer_id)) return false;
    const std::int64_t now = engine->clock.wall_ms();
    std::vector<store::OutItem>& queue = state.outbox[std::string(peer_id)];
    // Pushing an entry again moves it to the back with a new stamp, which restarts its age.
    std::erase_if(queue, [&](const store::OutItem& item) {
      return item.entryId == entry_id || outbox_item_expired(now, item.ts);
    });
    queue.push_back({.entryId = std::string(entry_id), .ts = now});
    if (queue.size() > outbox_max_items) {
      // New items join at the back, so of 21 items the first one goes.
      queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(outbox_max_items));
    }
    stage_outbox(engine, state);
    return true;
  });
  if (!queued) return;
  write_staged(engine);
  // The device rows show each peer's queue length.
  engine->snapshotNotify.fire();
}

void outbox_remove(const Engine& engine, std::string_view peer_id, std::string_view entry_id) {
  engine.with_state([&](EngineState& state) {
    if (const auto queue = state.outbox.find(std::string(peer_id)); queue != state.outbox.end()) {
      std::erase_if(queue->second, [&](const store::OutItem& item) { return item.entryId == entry_id; });
      if (queue->second.empty()) state.outbox.erase(queue);
    }
    stage_outbox(engine, state);
  });
  write_staged(engine);
}

}  // namespace velmoranth_core::engine
