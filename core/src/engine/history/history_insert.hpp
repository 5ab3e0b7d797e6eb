#pragma once

// Every new history entry, local or received, enters the list here.

#include <functional>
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
// its pin; its files go unless the new entry uses them too. Then the history is cut to its limit. Always
// counts as a change of the history, even when nothing else moved.
void history_insert(const Engine& engine, store::HistoryEntry entry);

// Under one engine lock: when the history holds an entry of this kind and content hash, the entry that
// `successor_of` makes from it is put in its place as history_insert does, and a copy of it comes back.
// Deciding and inserting in one step is what lets the new entry share the older one's files: those are then
// named by an entry at every moment. Nothing happens, and nothing comes back, when no such entry is there.
std::optional<store::HistoryEntry> insert_successor(
    const Engine& engine, store::ClipKind kind, std::string_view hash,
    const std::function<store::HistoryEntry(const store::HistoryEntry&)>& successor_of);

}  // namespace velmoranth_core::engine
