/*
 * Changes the two pause fields together under the engine lock, then fires the notifiers once
 * with_state has returned.
 */
#include "engine/ui/pause.hpp"

#include <limits>

#include "engine/engine.hpp"
#include "util/time.hpp"

namespace velmoranth_core::engine {

namespace {

constexpr std::int64_t ms_per_minute = 60'000;

std::int64_t minutes_to_ms(std::uint64_t minutes) {
  // The largest count of whole minutes whose product still fits: 153,722,867,280,912. One more
  // would overflow the signed multiplication below.
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / ms_per_minute);
  if (minutes > most) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(minutes) * ms_per_minute;
}

}  // namespace

void set_paused(const Engine& engine, bool paused) {
  engine.with_state([&](EngineState& state) {
    state.paused = paused;
    state.pausedUntil.reset();
  });
  engine->snapshotNotify.fire();
  if (!paused) engine->schedulerNotify.fire();
}

void pause_for(const Engine& engine, std::optional<std::uint64_t> minutes) {
  const std::int64_t now_ms = engine->clock.wall_ms();
  engine.with_state([&](EngineState& state) {
    state.paused = true;
    state.pausedUntil.reset();
    // The addition must saturate too, because minutes_to_ms may already have returned the largest
    // value.
    if (minutes) state.pausedUntil = util::saturating_add(now_ms, minutes_to_ms(*minutes));
  });
  engine->snapshotNotify.fire();
}

}  // namespace velmoranth_core::engine
