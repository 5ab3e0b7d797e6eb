/*
 * Decides whether a received clip is a repeat and whether it may go onto the clipboard, and builds
 * its history entry. Repeats are looked up in two lists of the engine state: seenIds, by id alone,
 * and receivedClips, by peer and id together with a time. Each list is searched and extended under
 * one hold of the lock, so two deliveries of the same clip at once cannot both count as new.
 */
#include "engine/receiving/receive_policy.hpp"

#include <algorithm>
#include <utility>

#include "engine/engine.hpp"
#include "engine/sending/outbox_queue.hpp"
#include "engine/state_saves.hpp"

namespace velmoranth_core::engine {

namespace {

bool allowed_now(const store::Settings& settings, bool paused, store::ClipKind kind) {
  // Comes before the switch because it holds for text too, which has no switch of its own.
  if (paused || !settings.autoReceive) return false;
  switch (kind) {
    case store::ClipKind::Text: return true;
    case store::ClipKind::Image: return settings.syncImages;
    case store::ClipKind::File: return settings.syncFiles;
  }
  return false;
}

}  // namespace

bool remember_seen_id(const Engine& engine, std::string id) {
  return engine.with_state([&](EngineState& state) {
    // A repeat keeps its old place in the queue, so being seen again does not put off its removal.
    if (std::ranges::find(state.seenIds, id) != state.seenIds.end()) return false;
    state.seenIds.push_back(std::move(id));
    while (state.seenIds.size() > seen_ids_size) state.seenIds.pop_front();
    return true;
  });
}

bool remember_received_file(const Engine& engine, const std::string& peer_id, const std::string& clip_id) {
  const std::int64_t now_ms = engine->clock.wall_ms();
  const bool is_new = engine.with_state([&](EngineState& state) {
    // Runs before the search, so an expired record no longer makes its clip a repeat.
    std::erase_if(state.receivedClips,
                  [&](const store::ReceivedClip& clip) { return outbox_item_expired(now_ms, clip.ts); });
    const auto same = [&](const store::ReceivedClip& clip) {
      return clip.peerId == peer_id && clip.clipId == clip_id;
    };
    if (std::ranges::any_of(state.receivedClips, same)) return false;
    state.receivedClips.push_back({.peerId = peer_id, .clipId = clip_id, .ts = now_ms});
    while (state.receivedClips.size() > received_clips_size) state.receivedClips.pop_front();
    stage_received_clips(engine, state);
    return true;
  });
  // Called once the lock is released, so the write does not hold up other users of the state; a
  // repeat staged nothing and skips it.
  if (is_new) write_staged(engine);
  return is_new;
}

bool should_apply_received(const Engine& engine, std::int64_t ts, bool check_newer, store::ClipKind kind) {
  // A timed pause counts as paused until the probe loop ends it.
  const bool allowed = engine.with_state(
      [&](const EngineState& state) { return allowed_now(state.config.settings, state.paused, kind); });
  if (!allowed) return false;
  if (!check_newer) return true;
  // Equal times do not count as newer: with lastChangeMs at 1000, a clip stamped 1000 is turned
  // down and one stamped 1001 passes.
  return engine.with_echo([&](const EchoState& echo) { return ts > echo.lastChangeMs; });
}

store::HistoryEntry history_entry_from_clip(const protocol::ClipMeta& clip, const store::PairedPeer& peer,
                                            std::int64_t received_ms) {
  store::HistoryEntry entry;
  entry.id = clip.id;
  entry.kind = clip.kind;
  entry.name = clip.name;
  entry.mime = clip.mime;
  entry.size = clip.size;
  entry.ts = received_ms;
  // The id is the sending peer's even when the clip names another origin; the name and the
  // platform below each fall back to the peer's on their own when empty.
  entry.sourceId = peer.id;
  entry.sourceName = clip.originName.empty() ? peer.name : clip.originName;
  entry.sourcePlatform = clip.originPlatform.empty() ? peer.platform : clip.originPlatform;
  return entry;
}

}  // namespace velmoranth_core::engine
