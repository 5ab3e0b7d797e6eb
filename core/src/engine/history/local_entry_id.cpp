/*
 * Picks the id for a received clip, testing listed entries and held files under one lock, so that
 * an entry leaving the list between the two tests cannot slip past both.
 */
#include "engine/history/local_entry_id.hpp"

#include <algorithm>

#include "engine/engine.hpp"
#include "engine/history/held_files.hpp"
#include "engine/random_id.hpp"

namespace velmoranth_core::engine {

std::string local_entry_id(const Engine& engine, std::string clip_id) {
  const bool taken = engine.with_state([&](const EngineState& state) {
    return std::ranges::find(state.history, clip_id, &store::HistoryEntry::id) != state.history.end() ||
           files_held_for(state, clip_id);
  });
  return taken ? new_random_id() : clip_id;
}

}  // namespace velmoranth_core::engine
