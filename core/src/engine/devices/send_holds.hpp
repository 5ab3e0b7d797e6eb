#pragma once

// What a paired peer's answers to sends ask of the later sends to it: a wait after it answered that it does
// not know this device, entries it refused for lack of room held back until a delivery to it succeeds, and
// each refusal shown to the user once.

#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "engine/engine_state.hpp"
#include "runtime/clock.hpp"
#include "store/history.hpp"
#include "util/error.hpp"

namespace velmoranth_core::engine {

class Engine;

inline constexpr runtime::Clock::Duration unknown_peer_first_wait = std::chrono::seconds(4);
inline constexpr runtime::Clock::Duration unknown_peer_longest_wait = std::chrono::minutes(5);

// A delivery of `entry_id` to the peer: its refusal is forgotten, the entries refused for room may go at the
// next flush, and any wait after an "unknown peer" answer ends.
void note_delivery(const Engine& engine, std::string_view peer_id, std::string_view entry_id);

// The peer refused `entry` (a Refused or RefusedForRoom error): recorded for the entry, and shown to the
// user as an error notice unless the same text was shown for it already.
void note_refusal(const Engine& engine, std::string_view peer_id, std::string_view peer_name,
                  const store::HistoryEntry& entry, const util::Error& refusal);

// The peer answered that it does not know this device: its queue waits unknown_peer_first_wait, and twice
// as long as the last time for every such answer after it, up to unknown_peer_longest_wait.
void note_unknown_peer(const Engine& engine, std::string_view peer_id);

// Ends the peer's wait after an "unknown peer" answer; true when there was one.
bool lift_unknown_peer_wait(EngineState& state, std::string_view peer_id);

// Whether the peer's queue is waiting after an "unknown peer" answer at `now`.
bool is_flush_held(const EngineState& state, std::string_view peer_id, runtime::Clock::Instant now);

// The entries the peer refused for room since its last delivery.
std::set<std::string> entries_held_for_room(const Engine& engine, std::string_view peer_id);

}  // namespace velmoranth_core::engine
