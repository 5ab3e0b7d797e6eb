#include "engine/sending/history_sync.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <variant>

#include "engine/sending/busy_key.hpp"
#include "engine/devices/endpoint_text.hpp"
#include "engine/engine.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine/sending/send_targets.hpp"
#include "engine/state_saves.hpp"
#include "engine/devices/unconfirmed_move.hpp"
#include "protocol/hello.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

bool is_shareable_text(const store::HistoryEntry& entry) {
  return entry.kind == store::ClipKind::Text && !entry.sensitive;
}

bool lists_history(const EngineState& state, const std::string& id) {
  const auto row = state.devices.find(id);
  return row != state.devices.end() &&
         std::ranges::find(row->second.caps, protocol::capability_history) != row->second.caps.end();
}

// The bytes `item` takes in a history message's array; the item is handed back as it was.
std::size_t encoded_item_size(protocol::HistItem& item, std::size_t empty_message) {
  protocol::SecureMsg alone{protocol::SecureMsg::History{.items = {}}};
  auto& items = std::get<protocol::SecureMsg::History>(alone.message).items;
  items.push_back(std::move(item));
  const std::size_t size = protocol::encode_secure_msg(alone).size() - empty_message;
  item = std::move(items.front());
  return size;
}

std::size_t empty_history_message_size() {
  return protocol::encode_secure_msg(protocol::SecureMsg{protocol::SecureMsg::History{.items = {}}}).size();
}

}  // namespace

std::string history_busy_key(std::string_view peer_id) { return "history:" + std::string(peer_id); }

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
    if (peer.historySyncedMs >= newest) continue;
    // Whoever answers at an unconfirmed address might ack in the device's place: its history waits.
    if (unconfirmed_move_from(state, peer.id)) continue;
    jobs.push_back({.peer = peer, .newest = newest});
  }
  return jobs;
}

HistoryBatch history_batch(const EngineState& state, const HistorySyncJob& job) {
  HistoryBatch batch{.items = {}, .syncedMs = job.newest};
  const std::size_t empty_message = empty_history_message_size();
  std::size_t bytes = empty_message;
  std::size_t taken = 0;
  const auto count_taken = [&](const store::HistoryEntry& entry) {
    ++taken;
    batch.syncedMs = std::max(batch.syncedMs, entry.ts);
  };
  for (const auto& entry : state.history) {
    if (taken == history_batch_max_items) break;
    if (!is_shareable_text(entry)) continue;
    // The peer has its own entries already.
    if (entry.sourceId == job.peer.id) continue;
    if (!entry.pinned && entry.ts <= job.peer.historySyncedMs) continue;
    // An entry without text, or too large for any message (escaping only adds bytes), gives no item.
    if (!entry.text || empty_message + entry.text->size() > max_sealed_plaintext) {
      count_taken(entry);
      continue;
    }
    protocol::HistItem item{.text = *entry.text,
                            .ts = entry.ts,
                            .pinned = entry.pinned,
                            .originName = entry.sourceName,
                            .originPlatform = entry.sourcePlatform};
    const std::size_t item_bytes = encoded_item_size(item, empty_message);
    if (empty_message + item_bytes > max_sealed_plaintext) {
      count_taken(entry);
      continue;
    }
    // Items are joined by a comma in the message's array.
    const std::size_t joined = item_bytes + (batch.items.empty() ? 0 : 1);
    if (bytes + joined > max_sealed_plaintext) break;
    bytes += joined;
    count_taken(entry);
    batch.items.push_back(std::move(item));
  }
  return batch;
}

asio::awaitable<void> history_sync_task(Engine engine, PeerTarget target,
                                        std::vector<protocol::HistItem> items, std::int64_t synced_ms,
                                        std::string busy_key) {
  const BusyKeyRelease busy(engine, std::move(busy_key), false);
  const std::string peer_id = target.peer.id;
  const std::string peer_name = target.peer.name;
  const asio::ip::tcp::endpoint sent_to = target.addr;
  const std::size_t count = items.size();
  protocol::SecureMsg message{protocol::SecureMsg::History{.items = std::move(items)}};
  const util::Status sent =
      co_await engine->network->secure_request(engine, std::move(target), std::move(message));
  // An ack is a clear frame: from an address the device has not confirmed, it may be a forger's, and a
  // raised mark would keep the entries from the device for good.
  const bool confirmed = engine.with_state(
      [&](const EngineState& state) { return answers_from_confirmed_address(state, peer_id, sent_to); });
  if (sent && !confirmed) {
    VM_LOG_DEBUG(log_target, "history to {}: acknowledged at the unconfirmed address {}", peer_name,
                 endpoint_text(sent_to));
  } else if (sent) {
    VM_LOG_INFO(log_target, "기록 {}개를 {} 에 맞춤", count, peer_name);
    set_history_synced(engine, peer_id, synced_ms);
  } else {
    VM_LOG_DEBUG(log_target, "history to {}: {}", peer_name, sent.error().full());
  }
}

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
