#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/fake/manual_clock.hpp"
#include "runtime/notifier.hpp"
#include "runtime/runtime.hpp"

using namespace velmoranth_core::runtime;
using namespace std::chrono_literals;

namespace {

struct Wake {
  std::string who;
  Clock::Duration at;  // since the clock's start

  bool operator==(const Wake&) const = default;
};

void PrintTo(const Wake& wake, std::ostream* out) {
  *out << wake.who << "@" << std::chrono::duration_cast<std::chrono::milliseconds>(wake.at).count() << "ms";
}

// Records who woke when, from any thread.
class WakeLog {
 public:
  explicit WakeLog(fake::ManualClock& clock) : clock(clock), start(clock.now()) {}

  void record(std::string who) {
    std::lock_guard lock(mutex);
    wakes.push_back({std::move(who), clock.now() - start});
  }
  std::vector<Wake> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(wakes, {});
  }

  fake::ManualClock& clock;
  const Clock::Instant start;

 private:
  std::mutex mutex;
  std::vector<Wake> wakes;
};

}  // namespace

// Time stops at each deadline in turn: sleepers resume in deadline order (equal deadlines in the order their
// sleeps began), each sees its own deadline as now, and a sleep begun by a woken task inside the step is
// woken within the same step.
TEST(ManualClock, AdvanceWakesSleepersOneDeadlineAtATimeInOrder) {
  Runtime runtime;
  fake::ManualClock clock(runtime);
  WakeLog log(clock);
  auto sleeper = [&](std::string name, Clock::Duration after) {
    runtime.spawn([&log, &clock, name, after]() -> asio::awaitable<void> {
      co_await clock.sleep_for(after);
      log.record(name);
    });
    ASSERT_TRUE(runtime.settle());
  };
  sleeper("c", 300ms);
  sleeper("a", 100ms);
  sleeper("b1", 200ms);
  sleeper("b2", 200ms);
  runtime.spawn([&]() -> asio::awaitable<void> {
    for (int tick = 0; tick < 4; ++tick) {
      co_await clock.sleep_for(150ms);
      log.record("tick");
    }
  });

  ASSERT_TRUE(clock.advance(99ms));
  EXPECT_EQ(log.taken(), std::vector<Wake>{});
  ASSERT_TRUE(clock.advance(401ms));
  EXPECT_EQ(log.taken(), (std::vector<Wake>{{"a", 100ms},
                                            {"tick", 150ms},
                                            {"b1", 200ms},
                                            {"b2", 200ms},
                                            {"c", 300ms},
                                            {"tick", 300ms},
                                            {"tick", 450ms}}));
  EXPECT_EQ(clock.now() - log.start, 500ms);
  EXPECT_EQ(clock.sleepers(), 1u);
}

// The shape of every debounced engine loop: wait for a notifier, let changes gather for 500 ms, then hand the
// work to the blocking pool. A lone change gives exactly one write, 500 ms later; a burst gives one write for
// the burst and one more for the wake-up it stored.
TEST(ManualClock, DrivesADebouncedLoopWithoutRealTime) {
  Runtime runtime;
  fake::ManualClock clock(runtime);
  Notifier changed;
  std::atomic<int> writes{0};
  runtime.spawn([&]() -> asio::awaitable<void> {
    for (;;) {
      co_await changed.wait();
      co_await clock.sleep_for(500ms);
      co_await runtime.spawn_blocking([&] { writes.fetch_add(1); });
    }
  });

  changed.fire();
  ASSERT_TRUE(clock.advance(499ms));
  EXPECT_EQ(writes.load(), 0);
  ASSERT_TRUE(clock.advance(1ms));
  EXPECT_EQ(writes.load(), 1);
  ASSERT_TRUE(clock.advance(10s));
  EXPECT_EQ(writes.load(), 1);

  for (int i = 0; i < 10; ++i) {
    changed.fire();
    ASSERT_TRUE(clock.advance(10ms));
  }
  ASSERT_TRUE(clock.advance(400ms));
  EXPECT_EQ(writes.load(), 2);
  ASSERT_TRUE(clock.advance(500ms));
  EXPECT_EQ(writes.load(), 3);
  ASSERT_TRUE(clock.advance(10s));
  EXPECT_EQ(writes.load(), 3);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, WallTimeFollowsStepsAndJumpsOnlyWhenSet) {
  Runtime runtime;
  fake::ManualClock clock(runtime, 1'000);
  EXPECT_EQ(clock.wall_ms(), 1'000);
  ASSERT_TRUE(clock.advance(1500ms));
  EXPECT_EQ(clock.wall_ms(), 2'500);

  std::atomic<bool> woke{false};
  runtime.spawn([&]() -> asio::awaitable<void> {
    co_await clock.sleep_for(1s);
    woke = true;
  });
  ASSERT_TRUE(runtime.settle());
  const auto steady = clock.now();
  clock.set_wall(1'700'000'000'000);
  ASSERT_TRUE(runtime.settle());
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(clock.now(), steady);
  EXPECT_EQ(clock.wall_ms(), 1'700'000'000'000);

  clock.set_wall(-20);
  EXPECT_EQ(clock.wall_ms(), 0);
  ASSERT_TRUE(clock.advance(30ms));
  EXPECT_EQ(clock.wall_ms(), 10);
  EXPECT_FALSE(woke.load());
}

// A plain thread that polls, like the clipboard watcher: each step lets exactly one poll through, and
// wait_for_sleepers() tells when the thread is back at its next sleep.
TEST(ManualClock, PlainThreadsSleepOnItToo) {
  Runtime runtime;
  fake::ManualClock clock(runtime);
  WakeLog log(clock);
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop.load()) {
      clock.sleep_for_blocking(40ms);
      log.record("poll");
    }
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock.advance(40ms));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
  }
  EXPECT_EQ(log.taken(), (std::vector<Wake>{{"poll", 40ms}, {"poll", 80ms}, {"poll", 120ms}}));
  stop = true;
  ASSERT_TRUE(clock.advance(40ms));
  poller.join();
}
