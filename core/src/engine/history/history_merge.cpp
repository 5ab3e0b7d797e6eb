/*
 * Merges a batch of text items from a peer into the history. The hashes are made first; one
 * change_history call then takes the items in order against the live list. An entry added for one
 * item is therefore seen by the next, so a text that occurs twice in the batch enters once, and a
 * pinned second occurrence pins it. The limit is applied afterwards as a change of its own.
 */
#include "engine/history/history_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "clipboard/content_hash.hpp"
#include "clipboard/sensitive_text.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/random_id.hpp"

namespace velmoranth_core::engine {

namespace {

store::HistoryEntry merged_entry(const store::PairedPeer& peer, protocol::HistItem item, std::string hash,
                                 std::int64_t ts) {
  store::HistoryEntry entry;
  entry.id = new_random_id();
  entry.kind = store::ClipKind::Text;
  // The size is read before the next line moves the text away.
  entry.size = item.text.size();
  entry.text = std::move(item.text);
  entry.hash = std::move(hash);
  entry.ts = ts;
  entry.sourceId = peer.id;
  entry.sourceName = item.originName.empty() ? peer.name : std::move(item.originName);
  entry.sourcePlatform = item.originPlatform.empty() ? peer.platform : std::move(item.originPlatform);
  entry.pinned = item.pinned;
  return entry;
}

// Before the first entry that is older; equal times keep the entries already there on top.
void insert_by_time(std::vector<store::HistoryEntry>& history, store::HistoryEntry entry) {
  // With times 50, 40, 40, 30 a new entry of 40 lands just before the 30. When no entry is older,
  // or the list is empty, the search gives the end and the entry is appended.
  const auto before =
      std::ranges::find_if(history, [&](const store::HistoryEntry& other) { return other.ts < entry.ts; });
  history.insert(before, std::move(entry));
}

}  // namespace

void merge_remote_history(const Engine& engine, const store::PairedPeer& peer,
                          std::vector<protocol::HistItem> items) {
  const std::int64_t received_ms = engine->clock.wall_ms();
  // Hashing a batch of up to a few hundred texts is kept out of the engine lock.
  std::vector<std::string> hashes;
  hashes.reserve(items.size());
  for (const auto& item : items)
    hashes.push_back(clipboard::clip_content_hash(clipboard::TextClip{item.text}));

  const bool changed = change_history(engine, [&](EngineState& state) {
    HistoryChange done;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto& item = items[i];
      const auto present = std::ranges::find_if(state.history, [&](const store::HistoryEntry& entry) {
        return entry.kind == store::ClipKind::Text && entry.hash == hashes[i];
      });
      if (present != state.history.end()) {
        if (item.pinned && !present->pinned) {
          present->pinned = true;
          done.changed = true;
        }
        continue;
      }
      // Checked only after the search, so an item can still pin a sensitive text that is already
      // in the history.
      if (clipboard::looks_sensitive(item.text)) continue;
      const std::int64_t ts = std::min(item.ts, received_ms);
      insert_by_time(state.history, merged_entry(peer, std::move(item), std::move(hashes[i]), ts));
      done.changed = true;
    }
    return done;
  });
  // enforce_history_limit takes the engine lock itself, so it runs after the change above has
  // released it.
  if (changed) enforce_history_limit(engine);
}

}  // namespace velmoranth_core::engine
