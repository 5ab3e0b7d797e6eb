#include "engine/history_insert.hpp"

#include <algorithm>
#include <utility>

#include "engine/engine.hpp"
#include "engine/history_rules.hpp"
#include "store/history_rules.hpp"

namespace velmoranth_core::engine {

namespace {

bool same_content(const store::HistoryEntry& entry, store::ClipKind kind, std::string_view hash) {
  return entry.kind == kind && entry.hash == hash;
}

// The entry whose files are deleted as `replaced` leaves, if any. When both name the same file, or none as
// texts do, that file and its thumbnail live on in the successor; only a rich-text side file the successor
// does not name must still go (nothing would delete it later), so a record holding just that one is given.
std::optional<store::HistoryEntry> files_leaving_with(store::HistoryEntry replaced,
                                                      const store::HistoryEntry& successor) {
  if (replaced.path != successor.path) return replaced;
  if (!replaced.rich || replaced.rich == successor.rich) return std::nullopt;
  replaced.thumb.reset();
  replaced.path.reset();
  replaced.owned = false;
  return replaced;
}

}  // namespace

std::optional<store::HistoryEntry> find_history_entry(const Engine& engine, store::ClipKind kind,
                                                      std::string_view hash) {
  return engine.with_state([&](const EngineState& state) -> std::optional<store::HistoryEntry> {
    const auto found = std::ranges::find_if(
        state.history, [&](const store::HistoryEntry& entry) { return same_content(entry, kind, hash); });
    if (found == state.history.end()) return std::nullopt;
    return *found;
  });
}

void history_insert(const Engine& engine, store::HistoryEntry entry) {
  change_history(engine, [&entry](EngineState& state) {
    HistoryChange done{.changed = true, .removed = {}};
    auto& history = state.history;
    if (!entry.hash.empty()) {
      const auto older = std::ranges::find_if(history, [&](const store::HistoryEntry& candidate) {
        return same_content(candidate, entry.kind, entry.hash);
      });
      if (older != history.end()) {
        entry.pinned = entry.pinned || older->pinned;
        auto leaving = files_leaving_with(std::move(*older), entry);
        history.erase(older);
        if (leaving) done.removed.push_back(std::move(*leaving));
      }
    }
    history.insert(history.begin(), std::move(entry));
    for (auto& trimmed : store::trim_history(history, history_limit_of(state.config.settings))) {
      done.removed.push_back(std::move(trimmed));
    }
    return done;
  });
}

}  // namespace velmoranth_core::engine
