/*
 * Brings the text history of this device to paired peers that lag behind it. The newest shareable
 * time is compared with each peer's `historySyncedMs` mark to pick the jobs, a batch is built for
 * a job, and the task sends it and then raises the mark. The mark moves only after a successful
 * send, so a peer whose send failed remains a candidate. The selection and batch functions work on
 * a state handed to them, while the task and the mark update go through the engine.
 */
#include "engine/history_sync.hpp"

#include <algorithm>
#include <utility>

#include "engine/busy_key.hpp"
#include "engine/engine.hpp"
#include "engine/send_targets.hpp"
#include "engine/state_saves.hpp"
#include "protocol/hello.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

// Both the newest time and the batch use this filter, so a new picture or sensitive text alone
// does not make a peer due.
bool is_shareable_text(const store::HistoryEntry& entry) {
  return entry.kind == store::ClipKind::Text && !entry.sensitive;
}

// A peer without a row in the device table counts as not supporting history.
bool lists_history(const EngineState& state, const std::string& id) {
  const auto row = state.devices.find(id);
  return row != state.devices.end() &&
         std::ranges::find(row->second.caps, protocol::capability_history) != row->second.caps.end();
}

}  // namespace

// The prefix keeps a history sync apart from other work, which marks the peer busy under its bare
// id; the candidate check looks for both keys.
std::string history_busy_key(std::string_view peer_id) { return "history:" + std::string(peer_id); }

// Looks at the whole list without relying on its order. The result is 0 when nothing is shareable,
// and a mark of 0 or more already reaches that, so no job follows.
std::int64_t newest_shareable_text_ms(const EngineState& state) {
  std::int64_t newest = 0;
  for (const auto& entry : state.history) {
    if (is_shareable_text(entry)) newest = std::max(newest, entry.ts);
  }
  return newest;
}

std::vector<HistorySyncJob> history_sync_candidates(const EngineState& state, std::int64_t newest,
                                                    runtime::Clock::Instant now) {
  std::vector<HistorySyncJob> jobs;
  for (const auto& peer : state.config.peers) {
    if (state.busy.contains(history_busy_key(peer.id)) || state.busy.contains(peer.id)) continue;
    // Queued items go first; the flush that sends them makes the peer busy anyway.
    if (const auto queue = state.outbox.find(peer.id);
        queue != state.outbox.end() && !queue->second.empty()) {
      continue;
    }
    if (!is_peer_online(state, peer.id, now) || !lists_history(state, peer.id)) continue;
    // Equal counts as up to date: with a mark of 300, a newest time of 300 gives no job and 301
    // gives one.
    if (peer.historySyncedMs >= newest) continue;
    jobs.push_back({.peer = peer, .newest = newest});
  }
  return jobs;
}

// Takes entries in list order up to the item limit. With a mark of 100, an unpinned text of 200
// and a pinned one of 50 are taken, while an unpinned one of 90 is skipped.
HistoryBatch history_batch(const EngineState& state, const HistorySyncJob& job) {
  // Starting from the job's newest time matters when that text came from the peer itself: it is
  // not sent back, yet the batch still covers its time.
  HistoryBatch batch{.items = {}, .syncedMs = job.newest};
  std::size_t taken = 0;
  for (const auto& entry : state.history) {
    if (taken == history_batch_max_items) break;
    if (!is_shareable_text(entry)) continue;
    // The peer has its own entries already.
    if (entry.sourceId == job.peer.id) continue;
    if (!entry.pinned && entry.ts <= job.peer.historySyncedMs) continue;
    ++taken;
    // An entry newer than the job can have arrived before the batch is built, and it raises the
    // time too.
    batch.syncedMs = std::max(batch.syncedMs, entry.ts);
    if (!entry.text) continue;
    batch.items.push_back({.text = *entry.text,
                           .ts = entry.ts,
                           .pinned = entry.pinned,
                           .originName = entry.sourceName,
                           .originPlatform = entry.sourcePlatform});
  }
  return batch;
}

asio::awaitable<void> history_sync_task(Engine engine, PeerTarget target,
                                        std::vector<protocol::HistItem> items, std::int64_t synced_ms,
                                        std::string busy_key) {
  // A local of the coroutine, so it lives until the task ends, whichever way that happens.
  const BusyKeyRelease busy(engine, std::move(busy_key), false);
  // The log lines and the mark need these values after `target` and `items` have been moved into
  // the request.
  const std::string peer_id = target.peer.id;
  const std::string peer_name = target.peer.name;
  const std::size_t count = items.size();
  protocol::SecureMsg message{protocol::SecureMsg::History{.items = std::move(items)}};
  const util::Status sent =
      co_await engine->network->secure_request(engine, std::move(target), std::move(message));
  if (sent) {
    VM_LOG_INFO(log_target, "기록 {}개를 {} 에 맞춤", count, peer_name);
    set_history_synced(engine, peer_id, synced_ms);
  } else {
    VM_LOG_DEBUG(log_target, "history to {}: {}", peer_name, sent.error().full());
  }
}

// The mark only moves forward: a sync that finishes late with 200 after another has set 300
// changes nothing and causes no save. The configuration is staged under the engine lock and
// written after it is released.
void set_history_synced(const Engine& engine, std::string_view peer_id, std::int64_t time_ms) {
  const bool changed = engine.with_state([&](EngineState& state) {
    const auto peer = std::ranges::find(state.config.peers, peer_id, &store::PairedPeer::id);
    if (peer == state.config.peers.end() || peer->historySyncedMs >= time_ms) return false;
    peer->historySyncedMs = time_ms;
    stage_config(engine, state);
    return true;
  });
  // Memory stays authoritative; the next successful save writes it.
  if (changed) write_staged(engine);
}

}  // namespace velmoranth_core::engine
