#pragma once

// What happens to a clip a paired peer sent: whether it was seen before, whether it may reach the local
// clipboard, and the history entry it becomes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/secure.hpp"
#include "store/clip_kind.hpp"
#include "store/config.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

class Engine;

// Clip ids remembered, oldest forgotten first.
inline constexpr std::size_t seen_ids_size = 512;

// True for an id not received lately (it is remembered now), false for a repeat. Takes the engine lock.
bool remember_seen_id(const Engine& engine, std::string id);

// File clips remembered across restarts, oldest forgotten first once there are more.
inline constexpr std::size_t received_clips_size = 1024;

// True for a file clip `peer_id` has not sent under `clip_id` for as long as a peer retries a queued send
// (outbox_max_age_ms, by the wall clock): it is remembered now with the time, and "received_clips.json"
// written after the unlock. False for a repeat, which changes nothing. Takes the engine lock.
bool remember_received_file(const Engine& engine, const std::string& peer_id, const std::string& clip_id);

// Whether a received clip may replace the local clipboard: never while paused or with automatic receiving
// off; images and files only with their switches on. A backlog clip (`check_newer`, one that waited in the
// sender's outbox) must also be strictly newer than the content now on the clipboard, so that an old queued
// clip cannot replace a later copy. Takes the engine lock, then the echo lock, one after the other.
bool should_apply_received(const Engine& engine, std::int64_t ts, bool check_newer, store::ClipKind kind);

// The history entry for a clip received from `peer` at `received_ms` (Unix ms): named by the clip's id,
// stamped with the receiving time, from the device where it was copied when the clip names one. The caller
// fills in the text, the content hash, the sensitive mark and the files.
store::HistoryEntry history_entry_from_clip(const protocol::ClipMeta& clip, const store::PairedPeer& peer,
                                            std::int64_t received_ms);

}  // namespace velmoranth_core::engine
