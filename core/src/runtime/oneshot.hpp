#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/pending_op.hpp"

namespace velmoranth_core::runtime {

template <typename T>
class OneShotSender;
template <typename T>
class OneShotReceiver;
template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot();

namespace detail {

template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped without sending
  bool receiver_live = true;
  WaitList waiters;
};

}  // namespace detail

// Carries at most one value. Sending never blocks; dropping the sender without sending tells the receiver so.
template <typename T>
class OneShotSender {
 public:
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    OneShotSender(std::move(other)).swap(*this);
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { finish(std::nullopt); }

  // Uses the sender up. False when the receiver is already gone (the value is dropped).
  bool send(T value) && { return finish(std::move(value)); }

  void swap(OneShotSender& other) noexcept { state_.swap(other.state_); }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot<T>();

  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

  bool finish(std::optional<T> value) {
    const auto state = std::exchange(state_, nullptr);
    if (!state) return false;
    detail::WokenOps woken;
    bool delivered = false;
    {
      std::lock_guard lock(state->mutex);
      state->sender_done = true;
      if (value && state->receiver_live) {
        state->value = std::move(value);
        delivered = true;
      }
      woken = state->waiters.take_all();
    }
    detail::wake(std::move(woken));
    return delivered;
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    OneShotReceiver(std::move(other)).swap(*this);
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::optional<T> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_live = false;
    dropped.swap(state_->value);
  }

  // The value, or nothing when the sender was dropped without sending (or the value was already taken).
  // Cancellable: a receive that loses a race leaves the value for the next one.
  asio::awaitable<std::optional<T>> recv() {
    const auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->value) co_return std::exchange(state->value, std::nullopt);
        if (state->sender_done) co_return std::nullopt;
      }
      co_await detail::park(state, state->mutex, state->waiters,
                            [raw = state.get()] { return raw->sender_done; });
      co_await detail::stop_if_cancelled();
    }
  }

  void swap(OneShotReceiver& other) noexcept { state_.swap(other.state_); }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot<T>();

  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace velmoranth_core::runtime
