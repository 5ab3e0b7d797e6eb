#pragma once

#include <asio/awaitable.hpp>

#include <algorithm>

#include "runtime/clock.hpp"

namespace velmoranth_core::runtime {

// One time limit for each step of a long exchange (each chunk of a file), kept by one watcher for the whole
// exchange. A race against the clock per step costs a timer, its cancellation (an exception in the waiting
// coroutine) and the frames and records of the race itself, every step; here a step only notes when it
// began and ended, and the watcher wakes at most once per limit.
//
// The steps and the watcher run on one strand (the branches of one race inside a task): nothing here is
// guarded.
class StepDeadline {
 public:
  StepDeadline(Clock& clock, Clock::Duration limit) : clock_(clock), limit_(limit) {}
  StepDeadline(const StepDeadline&) = delete;
  StepDeadline& operator=(const StepDeadline&) = delete;

  // A step begins now and must end within the limit.
  void begin_step() {
    deadline_ = saturating_add(clock_.now(), limit_);
    running_ = true;
  }
  void end_step() { running_ = false; }

  // Completes once the clock has reached the deadline of a step that is still running; never while no step
  // runs. Race it against the steps: its win cancels the step that overran.
  asio::awaitable<void> overrun() {
    for (;;) {
      // Deadlines only move later, so waking at the running step's deadline, or one limit from now while
      // none runs (any step that begins meanwhile ends its limit later still), is never late.
      const Clock::Instant wake =
          running_ ? deadline_ : std::max(deadline_, saturating_add(clock_.now(), limit_));
      co_await clock_.sleep_until(wake);
      if (running_ && clock_.now() >= deadline_) co_return;
    }
  }

 private:
  Clock& clock_;
  const Clock::Duration limit_;
  Clock::Instant deadline_{};
  bool running_ = false;
};

}  // namespace velmoranth_core::runtime
