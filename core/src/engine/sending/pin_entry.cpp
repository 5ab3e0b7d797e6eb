/*
 * Sets the pin flag in the local history, then tells the online peers that share history. The
 * message is built in the same callback that changes the entry, so it matches what was stored and
 * still goes out if the limit then removes the entry.
 */
#include "engine/sending/pin_entry.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/peer_target.hpp"
#include "engine/sending/pin_send.hpp"
#include "protocol/secure.hpp"

namespace velmoranth_core::engine {

util::Status set_pinned(const Engine& engine, std::string_view id, bool pinned) {
  std::optional<protocol::SecureMsg::Pin> pin;
  const bool found = change_history(engine, [&](EngineState& state) {
    const auto entry = std::ranges::find(state.history, id, &store::HistoryEntry::id);
    if (entry == state.history.end()) return HistoryChange{};
    entry->pinned = pinned;
    pin = protocol::SecureMsg::Pin{.hash = entry->hash, .text = std::nullopt, .pinned = pinned};
    if (entry->kind == store::ClipKind::Text) pin->text = entry->text;
    // Pinning what is pinned still counts: the peers hear of it again.
    return HistoryChange{.changed = true, .removed = {}};
  });
  // `pin` is filled on the same path that reports a change, so past this check it holds a value.
  if (!found) return util::Error(util::ErrorKind::NotFound, "항목 없음");
  // An unpinned entry may now lie beyond the limit.
  enforce_history_limit(engine);
  // The message carries the hash but not the id, so without a hash a peer could not tell which
  // entry is meant.
  if (pin->hash.empty()) return {};

  const std::vector<std::string> peers =
      engine.with_state([&](const EngineState& state) { return history_peers_online(state, engine->clock.now()); });
  for (const auto& peer_id : peers) {
    auto target = peer_target(engine, peer_id);
    if (!target) continue;
    engine->runtime.spawn(pin_send_task(engine, std::move(*target), protocol::SecureMsg{*pin}));
  }
  return {};
}

}  // namespace velmoranth_core::engine
