/*
 * Applies a pin message in two steps: it first looks for a matching entry to flip, and only when
 * there is none does it merge the carried text as a new pinned entry.
 */
#include "engine/history/remote_pin.hpp"

#include <algorithm>
#include <vector>

#include "engine/engine.hpp"
#include "engine/history/history_merge.hpp"
#include "engine/history/history_rules.hpp"

namespace velmoranth_core::engine {

void apply_remote_pin(const Engine& engine, const store::PairedPeer& peer, const std::string& hash,
                      const std::optional<std::string>& text, bool pinned) {
  const bool found = change_history(engine, [&](EngineState& state) {
    // The hash alone decides, without the kind, and the search ends at the first match.
    const auto entry = std::ranges::find(state.history, hash, &store::HistoryEntry::hash);
    if (entry == state.history.end()) return HistoryChange{};
    entry->pinned = pinned;
    // Reported as changed even if the flag already had that value, because `found` below relies on
    // it to mean that an entry matched.
    return HistoryChange{.changed = true, .removed = {}};
  });
  if (found || !pinned || !text) return;
  // The call brings no time of its own, so this device's clock dates the new entry.
  std::vector<protocol::HistItem> items{protocol::HistItem{.text = *text,
                                                           .ts = engine->clock.wall_ms(),
                                                           .pinned = true,
                                                           .originName = peer.name,
                                                           .originPlatform = peer.platform}};
  merge_remote_history(engine, peer, std::move(items));
}

}  // namespace velmoranth_core::engine
