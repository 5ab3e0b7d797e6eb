#pragma once

// Every new history entry, local or received, enters the list here.

#include <optional>
#include <string_view>

#include "store/clip_kind.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

class Engine;

// A copy of the newest entry of this kind with this content hash.
std::optional<store::HistoryEntry> find_history_entry(const Engine& engine, store::ClipKind kind,
                                                      std::string_view hash);

// Puts `entry` at the front. An older entry of the same kind and content hash gives way to it and hands on
// its pin; its files are deleted unless the new entry uses them too. Then the history is cut to its limit.
// Always counts as a change of the history, even when nothing else moved.
void history_insert(const Engine& engine, store::HistoryEntry entry);

}  // namespace velmoranth_core::engine
