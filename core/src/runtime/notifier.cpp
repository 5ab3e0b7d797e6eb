/*
 * Keeps a wake-up as a flag under the mutex: fire() sets it and releases the parked tasks, and
 * wait() loops until it takes the flag itself.
 */
#include "runtime/notifier.hpp"

#include <utility>
#include <vector>

namespace velmoranth_core::runtime {

Notifier::Notifier() : state_(std::make_shared<State>()) {}

void Notifier::fire() {
  detail::WokenOps woken;
  {
    std::lock_guard lock(state_->mutex);
    state_->stored = true;
    woken = state_->waiters.take_all();
  }
  detail::wake(std::move(woken));
}

asio::awaitable<void> Notifier::wait() {
  const std::shared_ptr<State> state = state_;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      // With two tasks parked, one firing wakes both; the first clears the flag and returns, the
      // other parks again.
      if (std::exchange(state->stored, false)) co_return;
    }
    co_await detail::park(state, state->mutex, state->waiters, [raw = state.get()] { return raw->stored; });
    co_await detail::stop_if_cancelled();
  }
}

}  // namespace velmoranth_core::runtime
