#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/fake/manual_clock.hpp"
#include "runtime/notifier.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"

using namespace velmoranth_core::runtime;
using namespace std::chrono_literals;

namespace {

// A safety net only: a correct notifier answers long before it.
constexpr auto kNotifierSafety = 10s;

// A waiter that does one pass per wake-up and then stays busy until the test lets it go on, like an engine
// loop whose work takes a while.
struct BusyWaiter {
  explicit BusyWaiter(Runtime& r) : runtime(r) {}

  Runtime& runtime;
  Notifier wake;
  Notifier work_done;
  std::atomic<int> passes{0};

  void start() {
    runtime.spawn([this]() -> asio::awaitable<void> {
      for (;;) {
        co_await wake.wait();
        passes.fetch_add(1);
        co_await work_done.wait();
      }
    });
  }
};

}  // namespace

TEST(Notifier, AFiringBeforeTheFirstWaitLetsItThroughAtOnce) {
  Runtime runtime;
  Notifier notifier;
  notifier.fire();
  EXPECT_EQ(runtime.block_on(within(system_clock(), kNotifierSafety, notifier.wait())), RaceEnd::Finished);
}

// However many firings arrive while the waiter is busy, it makes exactly one further pass; none makes none.
TEST(Notifier, FiringsWhileTheWaiterIsBusyCollapseIntoOnePass) {
  struct Case {
    int firings_while_busy;
    int further_passes;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 1}}) {
    SCOPED_TRACE(c.firings_while_busy);
    Runtime runtime;
    BusyWaiter waiter(runtime);
    waiter.start();
    waiter.wake.fire();
    ASSERT_TRUE(runtime.settle());
    ASSERT_EQ(waiter.passes.load(), 1);

    for (int i = 0; i < c.firings_while_busy; ++i) waiter.wake.fire();
    waiter.work_done.fire();
    ASSERT_TRUE(runtime.settle());
    EXPECT_EQ(waiter.passes.load(), 1 + c.further_passes);

    waiter.work_done.fire();
    ASSERT_TRUE(runtime.settle());
    EXPECT_EQ(waiter.passes.load(), 1 + c.further_passes);
  }
}

TEST(Notifier, FiringsFromManyThreadsAtOnceStillGiveOnePass) {
  Runtime runtime;
  BusyWaiter waiter(runtime);
  waiter.start();
  waiter.wake.fire();
  ASSERT_TRUE(runtime.settle());

  std::vector<std::thread> firing;
  for (int i = 0; i < 8; ++i) {
    firing.emplace_back([&] {
      for (int j = 0; j < 100; ++j) waiter.wake.fire();
    });
  }
  for (auto& thread : firing) thread.join();
  waiter.work_done.fire();
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(waiter.passes.load(), 2);
}

TEST(Notifier, RacedAgainstTheClockEitherSideCanWin) {
  Runtime runtime;
  fake::ManualClock clock(runtime);
  Notifier notifier;
  std::vector<RaceEnd> ends;
  runtime.spawn([&]() -> asio::awaitable<void> {
    for (int i = 0; i < 3; ++i) ends.push_back(co_await within(clock, 4s, notifier.wait()));
  });
  ASSERT_TRUE(clock.advance(4s));
  notifier.fire();
  ASSERT_TRUE(runtime.settle());
  // The notifier won: its clock sleep was cancelled, not left behind.
  EXPECT_EQ(clock.sleepers(), 1u);
  ASSERT_TRUE(clock.advance(3999ms));
  EXPECT_EQ(ends.size(), 2u);
  ASSERT_TRUE(clock.advance(1ms));
  EXPECT_EQ(ends, (std::vector<RaceEnd>{RaceEnd::TimedOut, RaceEnd::Finished, RaceEnd::TimedOut}));
  EXPECT_EQ(clock.sleepers(), 0u);
}

// The wait is woken, but the other side of its race has already won by then: the wake-up must stay stored for
// the next wait instead of being swallowed by the loser.
TEST(Notifier, AWaitThatLosesItsRaceLeavesTheWakeUpStored) {
  using namespace asio::experimental::awaitable_operators;
  Runtime runtime;
  Notifier notifier;
  Notifier go;
  std::atomic<bool> later_wait_finished{false};
  runtime.spawn([&]() -> asio::awaitable<void> {
    auto fire_and_win = [&]() -> asio::awaitable<void> {
      co_await go.wait();
      notifier.fire();
    };
    co_await (notifier.wait() || fire_and_win());
    later_wait_finished =
        co_await within(system_clock(), kNotifierSafety, notifier.wait()) == RaceEnd::Finished;
  });
  ASSERT_TRUE(runtime.settle());
  go.fire();
  ASSERT_TRUE(runtime.settle(kNotifierSafety + 5s));
  EXPECT_TRUE(later_wait_finished.load());
}
