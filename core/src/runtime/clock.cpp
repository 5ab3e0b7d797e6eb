#include "runtime/clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <limits>
#include <thread>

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

  void sleep_until_blocking(Instant deadline) override { std::this_thread::sleep_until(deadline); }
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
