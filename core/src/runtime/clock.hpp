#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>

namespace velmoranth_core::runtime {

// The time source of everything that waits or stamps: a monotonic clock for intervals, deadlines and "last
// seen" instants, and the wall clock for stored times. Production code uses system_clock(); tests hand in a
// fake::ManualClock so that time moves only when the test says so.
class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  virtual Instant now() const = 0;
  // Unix milliseconds; 0 while the wall clock reads a time before 1970.
  virtual std::int64_t wall_ms() const = 0;

  // Completes once now() has reached `deadline` (at once when it already has). Cancellable, so it can be raced.
  virtual asio::awaitable<void> sleep_until(Instant deadline) = 0;
  // The same for plain threads (the clipboard watcher's polling); never call it on an io worker.
  virtual void sleep_until_blocking(Instant deadline) = 0;

  // The deadline is taken when the returned awaitable starts, so a fresh interval is measured on every await.
  asio::awaitable<void> sleep_for(Duration interval);
  // By default sleep_until_blocking to now() plus `interval`, so that a clock that moves only when told to
  // sees every such wait.
  virtual void sleep_for_blocking(Duration interval);
};

// `instant` moved by `interval`, held at the ends of the clock's range instead of overflowing.
Clock::Instant saturating_add(Clock::Instant instant, Clock::Duration interval);

// The real clocks, backed by the system's steady clock and asio timers.
Clock& system_clock();

}  // namespace velmoranth_core::runtime
