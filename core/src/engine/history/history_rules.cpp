/*
 * Turns an edit of the history list into its consequences. Limiting and clearing only supply an
 * edit that reports what it took out; change_history makes a revision, held files and wake-ups of
 * that report. A removed entry is thus tied to the revision whose list first lacks it. find_entry
 * only reads under the lock and moves no revision.
 */
#include "engine/history/history_rules.hpp"

#include <algorithm>

#include "engine/engine.hpp"
#include "engine/history/held_files.hpp"
#include "store/history_rules.hpp"

namespace velmoranth_core::engine {

bool change_history(const Engine& engine, const std::function<HistoryChange(EngineState&)>& change) {
  // The revision moves under the lock, so that a list saved under it is never older than its revision.
  const bool changed = engine.with_state([&](EngineState& state) {
    HistoryChange made = change(state);
    // An edit that reports no change must have left the list alone: its `removed` is ignored here,
    // and neither the saver nor the snapshot pusher would learn of it.
    if (!made.changed) return false;
    // fetch_add returns the earlier value, hence the + 1: from 7 the list moves to revision 8, and
    // the files are held under 8.
    const std::uint64_t revision = engine->historyRev.fetch_add(1) + 1;
    for (const auto& entry : made.removed) hold_own_files(state, revision, entry);
    return true;
  });
  if (!changed) return false;
  engine->historySaveNotify.fire();
  engine->snapshotNotify.fire();
  return true;
}

std::uint64_t history_limit_of(const store::Settings& settings) {
  return settings.historyLimit == 0 ? 1 : settings.historyLimit;
}

void enforce_history_limit(const Engine& engine) {
  change_history(engine, [](EngineState& state) {
    auto removed = store::trim_history(state.history, history_limit_of(state.config.settings));
    // Initializers are evaluated in order, so `removed` is tested for emptiness before it is moved
    // from.
    return HistoryChange{.changed = !removed.empty(), .removed = std::move(removed)};
  });
}

void clear_history(const Engine& engine) {
  change_history(engine, [](EngineState& state) {
    HistoryChange done{.changed = true, .removed = {}};
    std::vector<store::HistoryEntry> kept;
    for (auto& entry : state.history) {
      (entry.pinned ? kept : done.removed).push_back(std::move(entry));
    }
    state.history = std::move(kept);
    return done;
  });
}

std::optional<store::HistoryEntry> find_entry(const Engine& engine, std::string_view id) {
  return engine.with_state([&](const EngineState& state) -> std::optional<store::HistoryEntry> {
    const auto found = std::ranges::find(state.history, id, &store::HistoryEntry::id);
    if (found == state.history.end()) return std::nullopt;
    return *found;
  });
}

}  // namespace velmoranth_core::engine
