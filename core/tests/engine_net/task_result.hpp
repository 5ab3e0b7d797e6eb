#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <chrono>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/fake/manual_clock.hpp"
#include "runtime/runtime.hpp"

namespace velmoranth_test {

// Runs a task on the runtime and keeps its result, so that a test can move a manual clock while the task
// waits and then look at what it gave. The task must have ended before the runtime goes.
template <typename T>
class TaskResult {
 public:
  TaskResult(velmoranth_core::runtime::Runtime& runtime, asio::awaitable<T> task)
      : state_(std::make_shared<State>()) {
    runtime.spawn([state = state_, task = std::move(task)]() mutable -> asio::awaitable<void> {
      auto value = co_await std::move(task);
      std::lock_guard lock(state->mutex);
      state->value.emplace(std::move(value));
    });
  }

  bool done() const {
    std::lock_guard lock(state_->mutex);
    return state_->value.has_value();
  }
  // The result; call only once done() is true.
  T take() {
    std::lock_guard lock(state_->mutex);
    return std::move(*state_->value);
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_;
};

// Moves `clock` on to 1 ns before `limit` has passed, where the task must still wait, then to the limit,
// where it must have ended; what it gave, or nothing when it ended early or not at all.
template <typename T>
std::optional<T> ends_at_limit(velmoranth_core::runtime::fake::ManualClock& clock, TaskResult<T>& task,
                               velmoranth_core::runtime::Clock::Duration limit) {
  using std::chrono_literals::operator""ns;
  if (!clock.advance(limit - 1ns) || task.done()) return std::nullopt;
  if (!clock.advance(1ns) || !task.done()) return std::nullopt;
  return task.take();
}

// Whether `result` failed with the time-out `text` of the connection layer.
template <typename R>
::testing::AssertionResult timed_out_with(const R& result, std::string_view text) {
  if (result) return ::testing::AssertionFailure() << "it succeeded";
  const auto& error = result.error();
  if (error.kind() != velmoranth_core::util::ErrorKind::TimedOut || !error.is_transport() ||
      error.full() != text)
    return ::testing::AssertionFailure() << "it failed otherwise: " << error.full();
  return ::testing::AssertionSuccess();
}

}  // namespace velmoranth_test
