#include "runtime/clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "util/time.hpp"

namespace velmoranth_core::runtime {

namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }

  std::int64_t wall_ms() const override { return util::unix_millis_now(); }

  asio::awaitable<void> sleep_until(Instant deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
  }

  // The deadline as such, on the clock that steady_clock reads: no second reading of the time to turn it
  // into a span, and a wait cut short by a signal resumes towards the same instant.
  void sleep_until_blocking(Instant deadline) override {
    const auto since_epoch = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const timespec until{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::nanoseconds(since_epoch - seconds).count())};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

  // A span, which the kernel counts from the call on: the waiting thread reads no time of its own, which is
  // much of what a wake-up every few tens of milliseconds costs besides the wake-up itself. A wait cut short
  // by a signal resumes with what was left of it.
  void sleep_for_blocking(Duration interval) override {
    const auto span = std::max(interval, Duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    timespec left{static_cast<time_t>(seconds.count()),
                  static_cast<long>(std::chrono::nanoseconds(span - seconds).count())};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
  }
};

}  // namespace

asio::awaitable<void> Clock::sleep_for(Duration interval) { co_await sleep_until(saturating_add(now(), interval)); }

void Clock::sleep_for_blocking(Duration interval) { sleep_until_blocking(saturating_add(now(), interval)); }

Clock::Instant saturating_add(Clock::Instant instant, Clock::Duration interval) {
  using Rep = Clock::Duration::rep;
  Rep sum = 0;
  if (!__builtin_add_overflow(instant.time_since_epoch().count(), interval.count(), &sum)) {
    return Clock::Instant(Clock::Duration(sum));
  }
  return interval.count() > 0 ? Clock::Instant::max() : Clock::Instant::min();
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace velmoranth_core::runtime
