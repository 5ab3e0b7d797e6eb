/*
 * Brings new entries to the head of the history list and finds entries by kind and content hash.
 * Both inserting functions run put_first inside change_history, so search, removal, insertion and
 * trimming happen under one engine lock. put_first only collects the entries that leave;
 * change_history then holds their files and wakes the saver.
 */
#include "engine/history/history_insert.hpp"

#include <algorithm>
#include <utility>

#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "store/history_rules.hpp"

namespace velmoranth_core::engine {

namespace {

bool same_content(const store::HistoryEntry& entry, store::ClipKind kind, std::string_view hash) {
  return entry.kind == kind && entry.hash == hash;
}

// Puts `entry` first as history_insert says; the older entry it replaces leaves with the trimmed ones.
HistoryChange put_first(EngineState& state, store::HistoryEntry entry) {
  HistoryChange done{.changed = true, .removed = {}};
  auto& history = state.history;
  // An entry without a hash replaces nothing; otherwise two entries of one kind with empty hashes
  // would count as the same content.
  if (!entry.hash.empty()) {
    const auto older = std::ranges::find_if(history, [&](const store::HistoryEntry& candidate) {
      return same_content(candidate, entry.kind, entry.hash);
    });
    if (older != history.end()) {
      // The pin is read before the older entry is moved out of the list below.
      entry.pinned = entry.pinned || older->pinned;
      // Files it shares with the new entry stay: no file an entry names is deleted.
      done.removed.push_back(std::move(*older));
      // The erase comes before the insertion, which shifts or reallocates the vector and would
      // leave `older` invalid.
      history.erase(older);
    }
  }
  history.insert(history.begin(), std::move(entry));
  for (auto& trimmed : store::trim_history(history, history_limit_of(state.config.settings))) {
    done.removed.push_back(std::move(trimmed));
  }
  return done;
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
  change_history(engine, [&entry](EngineState& state) { return put_first(state, std::move(entry)); });
}

std::optional<store::HistoryEntry> insert_successor(
    const Engine& engine, store::ClipKind kind, std::string_view hash,
    const std::function<store::HistoryEntry(const store::HistoryEntry&)>& successor_of) {
  std::optional<store::HistoryEntry> inserted;
  change_history(engine, [&](EngineState& state) {
    const auto older = std::ranges::find_if(
        state.history, [&](const store::HistoryEntry& entry) { return same_content(entry, kind, hash); });
    if (older == state.history.end()) return HistoryChange{};
    // successor_of reads the older entry in place and its result is complete before put_first
    // moves that entry out. `older` must not be used after this call.
    HistoryChange done = put_first(state, successor_of(*older));
    inserted = state.history.front();
    return done;
  });
  return inserted;
}

}  // namespace velmoranth_core::engine
