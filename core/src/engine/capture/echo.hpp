#pragma once

// Echo suppression: what passed through this machine lately (copied here, sent or received) is kept in a
// short ring, so that the same content coming back from a peer or seen again on the clipboard is not taken
// for a new copy.

#include <chrono>
#include <cstddef>
#include <deque>

#include "engine/engine_state.hpp"
#include "runtime/clock.hpp"

namespace velmoranth_core::engine {

class Engine;

// An entry this old or older no longer counts and leaves at the next push.
inline constexpr runtime::Clock::Duration echo_max_age = std::chrono::seconds(90);
inline constexpr std::size_t echo_ring_size = 32;
// Two fingerprints of one picture (re-encoded or scaled) differ in a few hash bits and barely in aspect.
inline constexpr int echo_max_hash_distance = 6;
inline constexpr float echo_max_log_aspect_ratio = 0.03f;

// Whether the ring holds a match for `key` younger than echo_max_age (an entry stamped later than `now`
// counts): the same hash text for a text key; for an image key an image entry within the tolerances above.
// The caller holds the echo lock.
bool echo_ring_contains(const std::deque<EchoEntry>& ring, const EchoKey& key, runtime::Clock::Instant now);

// Drops aged entries, appends `key` stamped `now` and keeps the newest echo_ring_size. The caller holds the
// echo lock.
void echo_ring_push(std::deque<EchoEntry>& ring, EchoKey key, runtime::Clock::Instant now);

// True when `key` is an echo; otherwise remembers it and returns false. Takes the echo lock.
bool remember_echo(const Engine& engine, EchoKey key);

}  // namespace velmoranth_core::engine
