/*
 * Keeps one hold per peer in the engine state, made by the first refusal or "unknown peer" answer.
 * note_refusal and note_unknown_peer fill it, is_flush_held and entries_held_for_room read it, and
 * note_delivery clears it. Functions that take the Engine lock the state themselves; those that
 * take an EngineState run under the caller's lock.
 */
#include "engine/devices/send_holds.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <optional>
#include <utility>

#include "engine/engine.hpp"
#include "engine/failure_text.hpp"
#include "engine/notices.hpp"

namespace velmoranth_core::engine {

namespace {

bool is_queued(const EngineState& state, const std::string& peer_id, const std::string& entry_id) {
  const auto queue = state.outbox.find(peer_id);
  return queue != state.outbox.end() &&
         std::ranges::find(queue->second, entry_id, &store::OutItem::entryId) != queue->second.end();
}

}  // namespace

void note_delivery(const Engine& engine, std::string_view peer_id, std::string_view entry_id) {
  engine.with_state([&](EngineState& state) {
    const auto hold = state.sendHolds.find(std::string(peer_id));
    if (hold == state.sendHolds.end()) return;
    hold->second.refusals.erase(std::string(entry_id));
    for (auto& [id, refusal] : hold->second.refusals) refusal.forRoom = false;
    // This changes the hold in place, so `hold` stays valid for the erase below, which must come
    // last.
    lift_unknown_peer_wait(state, peer_id);
    if (hold->second.refusals.empty()) state.sendHolds.erase(hold);
  });
}

void note_refusal(const Engine& engine, std::string_view peer_id, std::string_view peer_name,
                  const store::HistoryEntry& entry, const util::Error& refusal) {
  const std::string text = refusal_text(peer_name, refusal);
  const bool shown_before = engine.with_state([&](EngineState& state) {
    const std::string peer(peer_id);
    auto& refusals = state.sendHolds[peer].refusals;
    // Only what still waits in the queue can be refused again.
    std::erase_if(refusals, [&](const auto& known) {
      // The entry being refused is kept even when it is no longer queued, so that its earlier text
      // can still be compared.
      return known.first != entry.id && !is_queued(state, peer, known.first);
    });
    EntryRefusal& kept = refusals[entry.id];
    // Compared before the overwrite below, which would make every refusal look already shown.
    const bool same = kept.text == text;
    kept = EntryRefusal{.text = text, .forRoom = refusal.kind() == util::ErrorKind::RefusedForRoom};
    return same;
  });
  // Sent after the engine lock is released.
  if (!shown_before) {
    send_notice(*engine->events,
                Notice{Notice::Error{fmt::format("{} 보내기 실패: {}", notice_label(entry), text)}});
  }
}

void note_unknown_peer(const Engine& engine, std::string_view peer_id) {
  engine.with_state([&](EngineState& state) {
    SendHold& hold = state.sendHolds[std::string(peer_id)];
    // A zero wait means no such answer since the last lift. Repeated answers give 4, 8, 16 and so
    // on up to 256 seconds, then 300, since 512 is over the limit. A wait that merely ran out
    // keeps its length, so the next answer still doubles it.
    hold.wait = hold.wait == runtime::Clock::Duration{} ? unknown_peer_first_wait
                                                        : std::min(hold.wait * 2, unknown_peer_longest_wait);
    hold.retryAt = engine->clock.now() + hold.wait;
  });
}

bool lift_unknown_peer_wait(EngineState& state, std::string_view peer_id) {
  const auto hold = state.sendHolds.find(std::string(peer_id));
  if (hold == state.sendHolds.end() || !hold->second.retryAt) return false;
  hold->second.retryAt.reset();
  // Back to zero, so that the next "unknown peer" answer starts again at the first wait.
  hold->second.wait = {};
  return true;
}

bool is_flush_held(const EngineState& state, std::string_view peer_id, runtime::Clock::Instant now) {
  const auto hold = state.sendHolds.find(std::string(peer_id));
  // At exactly `retryAt` the queue is no longer held.
  return hold != state.sendHolds.end() && hold->second.retryAt && now < *hold->second.retryAt;
}

std::set<std::string> entries_held_for_room(const Engine& engine, std::string_view peer_id) {
  return engine.with_state([&](const EngineState& state) {
    std::set<std::string> held;
    const auto hold = state.sendHolds.find(std::string(peer_id));
    if (hold == state.sendHolds.end()) return held;
    for (const auto& [id, refusal] : hold->second.refusals) {
      if (refusal.forRoom) held.insert(id);
    }
    return held;
  });
}

}  // namespace velmoranth_core::engine
