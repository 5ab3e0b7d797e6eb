/*
 * Changes the list of paired peers together with what depends on it: queues, send holds, keys and
 * the device row's error. Each operation edits the state and stages its saves under the engine
 * lock, then calls write_staged and fires the wake-ups once the lock is released.
 */
#include "engine/devices/peer_ops.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "engine/state_saves.hpp"
#include "store/keystore.hpp"

namespace velmoranth_core::engine {

namespace {

// Needs the engine lock held, and a write_staged from the caller after release.
void drop_outbox_queue(const Engine& engine, EngineState& state, std::string_view id) {
  if (const auto queue = state.outbox.find(std::string(id)); queue != state.outbox.end())
    state.outbox.erase(queue);
  stage_outbox(engine, state);
}

}  // namespace

void set_peer_auto_send(const Engine& engine, std::string_view id, bool on) {
  engine.with_state([&](EngineState& state) {
    const auto peer = std::ranges::find(state.config.peers, id, &store::PairedPeer::id);
    if (peer != state.config.peers.end()) peer->autoSend = on;
    // Turning auto-send off discards what is already queued; turning it on leaves the queue alone.
    if (!on) drop_outbox_queue(engine, state, id);
    stage_config(engine, state);
  });
  write_staged(engine);
  engine->snapshotNotify.fire();
}

void add_paired_peer(const Engine& engine, store::PairedPeer peer) {
  engine.with_state([&](EngineState& state) {
    // Keeps ids unique: pairing A again in [A, B] gives [B, A], with the new record replacing the
    // old.
    std::erase_if(state.config.peers, [&](const store::PairedPeer& known) { return known.id == peer.id; });
    // Must come before the push_back, which moves peer and its id away.
    state.sendHolds.erase(peer.id);
    state.config.peers.push_back(std::move(peer));
    stage_config(engine, state);
  });
  write_staged(engine);
  // A queue kept from before, waiting after an "unknown peer" answer, may go at once.
  engine->schedulerNotify.fire();
  engine->snapshotNotify.fire();
}

void forget_peer(const Engine& engine, std::string_view id) {
  engine.with_state([&](EngineState& state) {
    std::erase_if(state.config.peers, [&](const store::PairedPeer& known) { return known.id == id; });
    drop_outbox_queue(engine, state, id);
    state.sendHolds.erase(std::string(id));
    store::keystore::forget_peer_key(engine->store, id);
    stage_config(engine, state);
    // The row itself stays in the table and loses only its error.
    if (const auto row = state.devices.find(std::string(id)); row != state.devices.end())
      row->second.lastError.reset();
  });
  write_staged(engine);
  // A transfer key is "{peer id}/{resume key}"; its own lock is never taken with the engine lock.
  const std::string prefix = std::string(id) + "/";
  engine->transferKeys.with([&](std::deque<std::string>& keys) {
    // The slash ends the id, so forgetting "a1" drops "a1/x" but keeps "a12/x".
    std::erase_if(keys, [&](const std::string& key) { return key.starts_with(prefix); });
  });
  engine->snapshotNotify.fire();
}

}  // namespace velmoranth_core::engine
