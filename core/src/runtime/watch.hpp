#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/pending_op.hpp"

namespace velmoranth_core::runtime {

template <typename T>
class WatchReceiver;

namespace detail {

template <typename T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}

  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool live = true;  // the Watch still exists
  WaitList waiters;
};

}  // namespace detail

// One current value with a change counter. The owner replaces the value; every receiver reads the current
// value whenever it needs it and can wait for the next change. Receivers may come and go: with none left, send
// still replaces the value.
template <typename T>
class Watch {
 public:
  explicit Watch(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  Watch(Watch&&) noexcept = default;
  Watch& operator=(Watch&&) = delete;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() {
    if (!state_) return;
    detail::WokenOps woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->live = false;
      woken = state_->waiters.take_all();
    }
    detail::wake(std::move(woken));
  }

  // Replaces the value and wakes every receiver waiting for a change.
  void send(T value) {
    detail::WokenOps woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      ++state_->version;
      woken = state_->waiters.take_all();
    }
    detail::wake(std::move(woken));
  }

  T current() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // A receiver that counts the current value as seen.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
};

template <typename T>
class WatchReceiver {
 public:
  T current() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Completes with true once the value has changed since this receiver last saw it (at once when it already
  // has), and marks the new value seen; with false when the Watch is gone and nothing newer came. Cancellable.
  asio::awaitable<bool> changed() {
    const auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->version != seen_) {
          seen_ = state->version;
          co_return true;
        }
        if (!state->live) co_return false;
      }
      co_await detail::park(state, state->mutex, state->waiters,
                            [raw = state.get(), seen = seen_] { return raw->version != seen || !raw->live; });
      co_await detail::stop_if_cancelled();
    }
  }

 private:
  friend class Watch<T>;

  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

}  // namespace velmoranth_core::runtime
