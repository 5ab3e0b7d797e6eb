#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace velmoranth_core::engine {

// A value reachable only under its own mutex: `guarded.with([&](T& value) { ... })` locks, runs the function
// and unlocks. Copy out what is needed and wait, notify or do I/O after it returns.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <typename F>
  decltype(auto) with(F&& function) {
    std::lock_guard lock(mutex_);
    return std::invoke(std::forward<F>(function), value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace velmoranth_core::engine
