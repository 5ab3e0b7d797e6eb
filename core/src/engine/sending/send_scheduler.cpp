#include "engine/sending/send_scheduler.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/caught_exception.hpp"
#include "engine/engine.hpp"
#include "engine/sending/history_sync.hpp"
#include "engine/sending/outbox_flush.hpp"
#include "engine/sending/outbox_queue.hpp"
#include "engine/peer_target.hpp"
#include "engine/devices/send_holds.hpp"
#include "engine/sending/send_targets.hpp"
#include "runtime/race.hpp"

namespace velmoranth_core::engine {

namespace {

std::vector<std::string> flush_candidates(const Engine& engine) {
  return engine.with_state([&](const EngineState& state) {
    const auto now = engine->clock.now();
    std::vector<std::string> ids;
    for (const auto& [id, queue] : state.outbox) {
      if (!queue.empty() && is_peer_online(state, id, now)) ids.push_back(id);
    }
    return ids;
  });
}

// The peer's queue, pruned of expired items, with the peer marked busy; nothing when it has no flush to run.
std::optional<std::vector<store::OutItem>> take_flush(const Engine& engine, const std::string& peer_id) {
  return engine.with_state([&](EngineState& state) -> std::optional<std::vector<store::OutItem>> {
    if (state.paused || state.busy.contains(peer_id) || is_flush_held(state, peer_id, engine->clock.now()))
      return std::nullopt;
    const std::int64_t now = engine->clock.wall_ms();
    const auto queue = state.outbox.find(peer_id);
    if (queue == state.outbox.end() || queue->second.empty()) return std::nullopt;
    // Not written here: the next write of "outbox.json" carries the pruning.
    std::erase_if(queue->second,
                  [&](const store::OutItem& item) { return outbox_item_expired(now, item.ts); });
    if (queue->second.empty()) return std::nullopt;
    state.busy.insert(peer_id);
    return queue->second;
  });
}

void flush_phase(const Engine& engine) {
  for (const std::string& peer_id : flush_candidates(engine)) {
    if (auto items = take_flush(engine, peer_id)) {
      engine->runtime.spawn(outbox_flush_task(engine, peer_id, std::move(*items)));
    }
  }
}

// Runs whether or not the engine is paused: a history sync only tells peers what they missed earlier.
void history_phase(const Engine& engine) {
  const std::vector<HistorySyncJob> jobs = engine.with_state([&](const EngineState& state) {
    return history_sync_candidates(state, newest_shareable_text_ms(state), engine->clock.now());
  });
  for (const HistorySyncJob& job : jobs) {
    HistoryBatch batch =
        engine.with_state([&](const EngineState& state) { return history_batch(state, job); });
    if (batch.items.empty()) {
      // Nothing the peer lacks: remember that, so that it is not picked again until something newer comes.
      set_history_synced(engine, job.peer.id, batch.syncedMs);
      continue;
    }
    auto target = peer_target(engine, job.peer.id);
    if (!target) continue;
    std::string busy_key = history_busy_key(job.peer.id);
    engine.with_state([&](EngineState& state) { state.busy.insert(busy_key); });
    engine->runtime.spawn(history_sync_task(engine, std::move(*target), std::move(batch.items),
                                            batch.syncedMs, std::move(busy_key)));
  }
}

}  // namespace

void run_scheduler_pass(const Engine& engine) {
  flush_phase(engine);
  history_phase(engine);
}

asio::awaitable<void> sync_scheduler_loop(Engine engine) {
  for (;;) {
    // A fresh interval for every wait; a wake-up that comes while a pass runs is kept for the next wait.
    co_await runtime::within(engine->clock, engine->config.limits.schedulerInterval,
                             engine->schedulerNotify.wait());
    run_or_log("send scheduler", [&] { run_scheduler_pass(engine); });
  }
}

}  // namespace velmoranth_core::engine
