#pragma once

// A clock that stands still while its waits cost what the real clock's do: a wait that is not due already
// sits on an asio timer that never expires until it is cancelled. For tests that count what the engine
// allocates, where the manual clock's record of every wait would count too, and where no timer may fire
// and add work of its own.

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <condition_variable>
#include <mutex>

#include "runtime/clock.hpp"

namespace velmoranth_test {

class FrozenClock final : public velmoranth_core::runtime::Clock {
 public:
  Instant now() const override { return frozen_at_; }
  std::int64_t wall_ms() const override { return 1'700'000'000'000; }

  asio::awaitable<void> sleep_until(Instant deadline) override {
    if (deadline <= frozen_at_) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::use_awaitable);
  }

  // Nothing here waits on a plain thread; one that did would wait for good.
  void sleep_until_blocking(Instant deadline) override {
    if (deadline <= frozen_at_) return;
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait(lock, [] { return false; });
  }

 private:
  Instant frozen_at_ = std::chrono::steady_clock::now();
};

}  // namespace velmoranth_test
