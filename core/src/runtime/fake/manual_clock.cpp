/*
 * Simulates time with a map of pending sleeps, ordered by deadline and then by start, which
 * advance() works through up to its target while it moves the steady reading forward. Coroutine
 * sleeps and blocking sleeps share that map, one mutex and one condition variable. Each sleep
 * holds its own reference to the shared state, so its callbacks do not depend on the clock object.
 */
#include "runtime/fake/manual_clock.hpp"

#include <algorithm>

#include "util/time.hpp"

namespace velmoranth_core::runtime::fake {

ManualClock::ManualClock(Runtime& runtime, std::int64_t wall_start_ms)
    : state_(std::make_shared<State>()), runtime_(runtime) {
  state_->now = Instant(std::chrono::hours(24 * 365));
  state_->wall_mark = state_->now;
  state_->wall_at_mark = wall_start_ms;
}

Clock::Instant ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

std::int64_t ManualClock::wall_ms() const {
  std::lock_guard lock(state_->mutex);
  // Wall time is the marked reading plus the steady time since the mark: set to 5000 and then
  // advanced by 250 ms, it reads 5250.
  const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(state_->now - state_->wall_mark);
  return std::max<std::int64_t>(0, util::saturating_add(state_->wall_at_mark, moved.count()));
}

asio::awaitable<void> ManualClock::sleep_until(Instant deadline) {
  const std::shared_ptr<State> state = state_;
  // Built outside the co_await expression: g++ 12 destroys lambda temporaries inside one twice.
  auto arm = [state, deadline](const detail::PendingOpPtr& op) {
    {
      std::unique_lock lock(state->mutex);
      if (deadline <= state->now) {
        lock.unlock();
        op->complete({});
        return;
      }
      // The sequence number keeps keys unique; with the deadline alone, emplace would not insert a
      // second equal one and its waiter would stay parked.
      state->sleepers.emplace(SleeperKey{deadline, state->next_sequence++}, op);
    }
    state->changed.notify_all();
  };
  auto disarm = [state](const detail::PendingOpPtr& op) {
    std::lock_guard lock(state->mutex);
    // The key is not at hand here, so the entry is found by its operation; nothing matches when
    // advance() has already taken it.
    std::erase_if(state->sleepers, [&](const auto& entry) {
      const auto* parked = std::get_if<detail::PendingOpPtr>(&entry.second);
      return parked != nullptr && *parked == op;
    });
  };
  auto sleeping = detail::suspend(std::move(arm), std::move(disarm));
  co_await std::move(sleeping);
}

void ManualClock::sleep_until_blocking(Instant deadline) {
  const std::shared_ptr<State> state = state_;
  std::unique_lock lock(state->mutex);
  if (deadline <= state->now) return;
  BlockingSleep sleep;
  state->sleepers.emplace(SleeperKey{deadline, state->next_sequence++}, &sleep);
  state->changed.notify_all();
  state->changed.wait(lock, [&] { return sleep.woken; });
}

bool ManualClock::advance(Duration step) {
  if (!runtime_.settle()) return false;
  const std::shared_ptr<State> state = state_;
  Instant target;
  {
    std::lock_guard lock(state->mutex);
    target = saturating_add(state->now, step);
  }
  for (;;) {
    Sleeper due;
    {
      std::lock_guard lock(state->mutex);
      const auto first = state->sleepers.begin();
      if (first == state->sleepers.end() || first->first.first > target) {
        // A negative step puts the target before now, and max then leaves time where it stands.
        state->now = std::max(state->now, target);
        return true;
      }
      state->now = std::max(state->now, first->first.first);
      due = std::move(first->second);
      state->sleepers.erase(first);
      // Set before the mutex is released: the pointer leads to the sleeping thread's stack, and
      // that frame may be gone once the thread sees the flag.
      if (auto* sleep = std::get_if<BlockingSleep*>(&due)) (*sleep)->woken = true;
    }
    if (auto* op = std::get_if<detail::PendingOpPtr>(&due)) {
      (*op)->complete({});
    } else {
      state->changed.notify_all();
    }
    if (!runtime_.settle()) return false;
  }
}

void ManualClock::set_wall(std::int64_t unix_ms) {
  std::lock_guard lock(state_->mutex);
  state_->wall_at_mark = unix_ms;
  state_->wall_mark = state_->now;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleepers.size();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->sleepers.size() >= count; });
}

}  // namespace velmoranth_core::runtime::fake
