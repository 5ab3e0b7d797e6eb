#pragma once

// A manual clock seen through faults, for tests of what a task does when one of its passes fails or when it
// runs late:
//
//   ManualClock manual(runtime);
//   FaultyClock clock(manual);       // hand `clock` to the engine, move time with `manual`
//   clock.fail_readings(1);          // the next now() or wall_ms() throws
//   clock.stall(40s);                // time jumps 40 s; sleepers already waiting wake at their old moment

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "runtime/clock.hpp"
#include "runtime/fake/manual_clock.hpp"

namespace velmoranth_test {

class FaultyClock final : public velmoranth_core::runtime::Clock {
 public:
  explicit FaultyClock(velmoranth_core::runtime::fake::ManualClock& base) : base_(base) {}

  // The next `count` readings (now, wall_ms) throw.
  void fail_readings(int count) { failing_readings_ = count; }
  // The next `count` sleeps throw when they are asked for.
  void fail_sleeps(int count) { failing_sleeps_ = count; }
  // Moves time ahead by `lag` without waking anyone, as when the process stood still: a sleep already waiting
  // wakes when the manual clock reaches its old moment, that much later than it asked for.
  void stall(Duration lag) { lag_ += lag.count(); }

  Instant now() const override {
    fail_if_due(failing_readings_);
    return base_.now() + lag();
  }
  std::int64_t wall_ms() const override {
    fail_if_due(failing_readings_);
    return base_.wall_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(lag()).count();
  }
  asio::awaitable<void> sleep_until(Instant deadline) override {
    fail_if_due(failing_sleeps_);
    return base_.sleep_until(deadline - lag());
  }
  void sleep_until_blocking(Instant deadline) override {
    fail_if_due(failing_sleeps_);
    base_.sleep_until_blocking(deadline - lag());
  }

 private:
  Duration lag() const { return Duration(lag_.load()); }

  static void fail_if_due(std::atomic<int>& failing) {
    int left = failing.load();
    while (left > 0 && !failing.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) throw std::runtime_error("the clock failed");
  }

  velmoranth_core::runtime::fake::ManualClock& base_;
  std::atomic<Duration::rep> lag_{0};
  mutable std::atomic<int> failing_readings_{0};
  mutable std::atomic<int> failing_sleeps_{0};
};

}  // namespace velmoranth_test
