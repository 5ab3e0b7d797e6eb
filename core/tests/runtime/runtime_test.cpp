/*
 * Pins down what tasks may rely on from the runtime: where coroutines and blocking jobs run, how
 * their results and exceptions come back, when settle() may report that all is idle, and what
 * shutdown frees. Tests that count or log spawn their work, call settle(), and only then read the
 * counters or the captured log lines. Results that are needed directly come back through
 * block_on() instead.
 */
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/notifier.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::runtime;
using namespace std::chrono_literals;

namespace {

// Keeps each log line in memory so a test can check it. Lines may be written on a runtime thread
// while the test reads, so both sides take the mutex and lines() hands out a copy rather than a
// reference.
class CapturingSink final : public util::LogSink {
 public:
  struct Line {
    util::LogLevel level;
    std::string target;
    std::string message;
  };

  bool enabled(util::LogLevel, std::string_view) const override { return true; }
  void write(util::LogLevel level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(target), std::string(message)});
  }
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

struct InstalledSink {
  CapturingSink sink;
  InstalledSink() { util::set_log_sink(&sink); }
  // The destructor body runs before the sink member is destroyed, so the logger lets go of the
  // pointer while it is still valid.
  ~InstalledSink() { util::set_log_sink(nullptr); }
};

}  // namespace

TEST(Runtime, HasAtLeastTwoIoWorkers) {
  Runtime runtime;
  EXPECT_GE(runtime.io_threads(), 2u);
}

TEST(Runtime, BlockOnRunsOnTheIoPoolAndGivesTheValueOrTheException) {
  Runtime runtime;
  const auto caller = std::this_thread::get_id();
  const auto worker = runtime.block_on([]() -> asio::awaitable<std::thread::id> {
    co_return std::this_thread::get_id();
  }());
  EXPECT_NE(worker, caller);
  EXPECT_THROW(runtime.block_on([]() -> asio::awaitable<void> {
                 throw std::runtime_error("inside");
                 // Never reached, but it makes the lambda a coroutine. Without it the lambda would
                 // be a plain function that throws before block_on() is even entered, and the test
                 // would pass without checking anything.
                 co_return;
               }()),
               std::runtime_error);
}

TEST(Runtime, SpawnBlockingRunsOffTheWorkerAndShapesTheResult) {
  Runtime runtime;
  struct Seen {
    std::thread::id task;
    std::thread::id job;
    util::Status nothing;
    util::Result<int> number;
    util::Result<std::string> passed_through;
    util::Status thrown;
  };
  auto seen = runtime.block_on([&]() -> asio::awaitable<Seen> {
    // Read before the first co_await, since the task may continue on a different io worker
    // afterwards.
    const auto task = std::this_thread::get_id();
    auto job = co_await runtime.spawn_blocking([] { return std::this_thread::get_id(); });
    auto nothing = co_await runtime.spawn_blocking([] {});
    auto number = co_await runtime.spawn_blocking([] { return 7; });
    // A job that already returns a Result is handed on as it is, not wrapped in a second one,
    // whereas a plain 7 becomes Result<int>, a void job a Status, and an exception an error of
    // kind Other.
    auto passed_through = co_await runtime.spawn_blocking(
        []() -> util::Result<std::string> { return util::Error(util::ErrorKind::NotFound, "no such file"); });
    auto thrown = co_await runtime.spawn_blocking([] { throw std::runtime_error("disk on fire"); });
    co_return Seen{task, *job, std::move(nothing), std::move(number), std::move(passed_through),
                   std::move(thrown)};
  }());
  EXPECT_NE(seen.job, seen.task);
  EXPECT_TRUE(seen.nothing.ok());
  ASSERT_TRUE(seen.number.ok());
  EXPECT_EQ(*seen.number, 7);
  ASSERT_FALSE(seen.passed_through.ok());
  EXPECT_EQ(seen.passed_through.error().kind(), util::ErrorKind::NotFound);
  EXPECT_EQ(seen.passed_through.error().full(), "no such file");
  ASSERT_FALSE(seen.thrown.ok());
  EXPECT_EQ(seen.thrown.error().kind(), util::ErrorKind::Other);
  EXPECT_EQ(seen.thrown.error().full(), "blocking job failed: disk on fire");
}

TEST(Runtime, ATaskThatThrowsIsLoggedAndOthersGoOn) {
  // Declared before the runtime and therefore destroyed after it, so the sink stays installed for
  // as long as a task could log.
  InstalledSink installed;
  Runtime runtime;
  runtime.spawn([]() -> asio::awaitable<void> {
    throw std::runtime_error("lost the plot");
    co_return;
  });
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(runtime.block_on([]() -> asio::awaitable<int> { co_return 3; }()), 3);
  const auto lines = installed.sink.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, util::LogLevel::Error);
  EXPECT_EQ(lines[0].target, "velmoranth_core::runtime");
  EXPECT_EQ(lines[0].message, "task failed: lost the plot");
}

// Settling must see work handed back and forth between the io pool and the blocking pool, and tasks spawned by
// tasks, as one activity: the counts read right after it returns are final.
TEST(Runtime, SettleWaitsForEveryHandOverAndCountsParkedTasksAsIdle) {
  Runtime runtime;
  Notifier never;
  std::atomic<int> hops{0};
  std::atomic<int> children{0};
  runtime.spawn([&]() -> asio::awaitable<void> {
    // Each round crosses to the blocking pool, requeues itself on the io executor and spawns a
    // child. If settle() returned in a gap between two of these steps, fewer than 20 hops or
    // children would be counted. At the end 21 tasks, the parent and its children, are parked on
    // the notifier, and that must count as idle.
    for (int i = 0; i < 20; ++i) {
      co_await runtime.spawn_blocking([&] { hops.fetch_add(1); });
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      runtime.spawn([&]() -> asio::awaitable<void> {
        children.fetch_add(1);
        co_await never.wait();
      });
    }
    co_await never.wait();
  });
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(hops.load(), 20);
  EXPECT_EQ(children.load(), 20);
}

// A race that the operation wins cancels a real timer, whose completion the io_context queues on its own;
// settling must still wait for the task to go on past the race.
TEST(Runtime, SettleWaitsForTheCompletionOfACancelledTimer) {
  Runtime runtime;
  for (int round = 0; round < 50; ++round) {
    std::atomic<bool> past_the_race{false};
    runtime.spawn([&]() -> asio::awaitable<void> {
      // The operation finishes at once, and with a limit of one hour the timer cannot expire by
      // itself, so its completion comes from the cancellation. The order of events depends on
      // thread timing, hence the 50 rounds.
      co_await within(system_clock(), 1h, []() -> asio::awaitable<void> { co_return; }());
      past_the_race = true;
    });
    ASSERT_TRUE(runtime.settle());
    ASSERT_TRUE(past_the_race.load()) << "round " << round;
  }
}

// The task requeues itself endlessly, so there is always work pending and settle() can only end by
// its time limit, which it reports as false.
TEST(Runtime, SettleGivesUpOnATaskThatNeverStops) {
  Runtime runtime;
  std::atomic<bool> stop{false};
  runtime.spawn([&]() -> asio::awaitable<void> {
    while (!stop.load()) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  });
  EXPECT_FALSE(runtime.settle(20ms));
  stop.store(true);
  // Besides showing that settle() recovers after a timeout, this makes sure the task has ended
  // before the flag it refers to goes out of scope.
  EXPECT_TRUE(runtime.settle());
}

// A task parked forever on a notifier that its own frame keeps alive is a reference cycle; shutting the
// runtime down must release it (and with it everything the frame owns).
TEST(Runtime, ShutdownReleasesTasksThatWaitForever) {
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  {
    Runtime runtime;
    auto notifier = std::make_shared<Notifier>();
    // Moving the pointer in leaves the task as its only owner, so the weak pointer expires exactly
    // when the task's captures are destroyed. It is still alive after settle(), which shows that
    // the release comes from the runtime's destructor at the end of this block.
    runtime.spawn([notifier, owned = std::move(owned)]() -> asio::awaitable<void> {
      co_await notifier->wait();
    });
    ASSERT_TRUE(runtime.settle());
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}
