#pragma once

// How the history list changes: the change protocol every change goes through, the limit, clearing and the
// lookup by id.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "store/config.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

class Engine;
struct EngineState;

// What one change of the history did.
struct HistoryChange {
  bool changed = false;
  // Entries taken out; their own files go once a history file without them has landed, unless an entry
  // still names them.
  std::vector<store::HistoryEntry> removed;
};

// The one way the history list changes. Runs `change` under the engine lock; when it reports a change, moves
// the history revision by one and holds the files of the removed entries under that lock, and after the
// unlock wakes the history saver and then the snapshot pusher. Returns whether the history changed.
bool change_history(const Engine& engine, const std::function<HistoryChange(EngineState&)>& change);

// The number of unpinned entries the history keeps: the setting, or 1 when it reads 0.
std::uint64_t history_limit_of(const store::Settings& settings);

// Applies the limit to the live history; nothing moves or wakes when no entry is beyond it.
void enforce_history_limit(const Engine& engine);

// Removes every unpinned entry; counts as a change even when there was none.
void clear_history(const Engine& engine);

// A full copy of the first entry with this id.
std::optional<store::HistoryEntry> find_entry(const Engine& engine, std::string_view id);

}  // namespace velmoranth_core::engine
