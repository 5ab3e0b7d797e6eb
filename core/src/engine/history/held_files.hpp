#pragma once

// The own files of entries that left the history wait until "history.json" no longer lists those entries,
// so that a crash at any moment leaves no listed entry without its files.

#include <cstdint>
#include <string_view>

#include "store/history.hpp"

namespace velmoranth_core::engine {

class Engine;
struct EngineState;

// Keeps the files of `entry`, which left the history at `revision`, until that revision is on disk. The
// caller holds the engine lock.
void hold_own_files(EngineState& state, std::uint64_t revision, const store::HistoryEntry& entry);

// Whether files of an entry with this id still wait: the id is not free for a new entry's files yet. The
// caller holds the engine lock.
bool files_held_for(const EngineState& state, std::string_view entry_id);

// Once the history at `revision` is on disk: deletes the files held for entries that left at that revision
// or before, except those an entry still in the history, or still in the file, names (a copy of the same
// picture shares them). Chooses under the engine lock and deletes after it; deletion errors are ignored.
void delete_files_written_out(const Engine& engine, std::uint64_t revision);

}  // namespace velmoranth_core::engine
