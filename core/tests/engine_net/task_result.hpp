#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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

}  // namespace velmoranth_test
