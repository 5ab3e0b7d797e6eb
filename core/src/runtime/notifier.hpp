#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <mutex>

#include "runtime/pending_op.hpp"

namespace velmoranth_core::runtime {

// A wake-up for one waiting task. Firing it wakes the task that waits; when none waits, it stores one wake-up
// that the next wait consumes at once, and further firings add nothing. So the waiter never misses a change,
// and any number of firings while it is busy cause exactly one further pass of its work.
//
// fire() may be called from any thread, with or without locks held (it never blocks and never runs the waiter
// inline). wait() may be raced against a clock (runtime/race.hpp): a wait that loses the race leaves a wake-up
// that arrived meanwhile stored for the next wait.
class Notifier {
 public:
  Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void fire();
  asio::awaitable<void> wait();

 private:
  struct State {
    std::mutex mutex;
    bool stored = false;
    detail::WaitList waiters;
  };

  std::shared_ptr<State> state_;
};

}  // namespace velmoranth_core::runtime
