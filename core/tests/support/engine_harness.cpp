/*
 * Tests whether a notifier has a stored wake-up by racing a wait on it against a second notifier
 * that the test controls.
 */
#include "support/engine_harness.hpp"

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace velmoranth_test {

bool EngineHarness::take_wakeup(velmoranth_core::runtime::Notifier& notifier) {
  using namespace asio::experimental::awaitable_operators;
  auto give_up = std::make_shared<velmoranth_core::runtime::Notifier>();
  auto woke = std::make_shared<std::atomic<int>>(0);  // 0 waiting, 1 woken, 2 gave up
  runtime.spawn([&notifier, give_up, woke]() -> asio::awaitable<void> {
    auto ended = co_await (notifier.wait() || give_up->wait());
    woke->store(ended.index() == 0 ? 1 : 2);
  });
  static_cast<void>(runtime.settle());
  if (woke->load() == 0) {
    // Still waiting after settling means no wake-up was there; firing this ends the task, so it
    // cannot take a later one.
    give_up->fire();
    static_cast<void>(runtime.settle());
  }
  return woke->load() == 1;
}

}  // namespace velmoranth_test
