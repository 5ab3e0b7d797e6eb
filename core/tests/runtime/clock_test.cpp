/*
 * Tests the system clock against real time, and the racing helper within() against a clock moved
 * by hand. The real-time tests check lower bounds on elapsed time, since a busy machine can make a
 * sleep longer but not shorter. The signal test watches a sleeping thread through /proc, so it
 * depends on Linux. The race test needs no real delay: it settles the runtime, fires or advances,
 * and then looks at the results.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/clock.hpp"
#include "runtime/fake/manual_clock.hpp"
#include "runtime/notifier.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"
#include "util/time.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::runtime;
using namespace std::chrono_literals;

TEST(SystemClock, ReadsTheSystemsClocks) {
  Clock& clock = system_clock();
  // The readings are bracketed: each clock is read directly before and after, and the value from
  // the Clock must lie between the two.
  const auto wall_before = util::unix_millis_now();
  const auto steady_before = std::chrono::steady_clock::now();
  const auto wall = clock.wall_ms();
  const auto steady = clock.now();
  EXPECT_LE(wall_before, wall);
  EXPECT_LE(wall, util::unix_millis_now());
  EXPECT_LE(steady_before, steady);
  EXPECT_LE(steady, std::chrono::steady_clock::now());
}

TEST(SystemClock, SleepsOnRealTimersAndRaces) {
  Runtime runtime;
  Clock& clock = system_clock();
  Notifier never;
  const auto start = clock.now();
  runtime.block_on(clock.sleep_for(2ms));
  EXPECT_GE(clock.now() - start, 2ms);
  // The instant has already passed, so this must return without waiting for a later one.
  runtime.block_on(clock.sleep_until(start));
  EXPECT_EQ(runtime.block_on(within(clock, 1ms, never.wait())), RaceEnd::TimedOut);
  never.fire();
  // The notifier was fired before this wait began, so it has to remember the firing for the wait
  // to finish.
  EXPECT_EQ(runtime.block_on(within(clock, 10s, never.wait())), RaceEnd::Finished);
}

namespace {

// Whether the thread `tid` of this process is blocked in clock_nanosleep, as the kernel tells it.
bool in_clock_nanosleep(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  // The first word of that file is the number of the system call the thread is blocked in. For a
  // thread on the processor it is the word "running", so the read fails and the answer is false.
  long number = -1;
  return static_cast<bool>(syscall >> number) && number == SYS_clock_nanosleep;
}

// At namespace scope because a signal handler must be a plain function pointer, which a capturing
// lambda cannot become. Atomic, as the sleeping thread raises it and the test thread reads it.
std::atomic<int> signals_handled{0};

}  // namespace

// A plain thread's waits, as the clipboard watcher makes them: a signal that lands in one (a handler without
// SA_RESTART, so the kernel hands EINTR back) does not end it early, and a span at or below zero returns.
// Each signal is sent only once the kernel shows the thread asleep, so that it lands in the wait.
TEST(SystemClock, BlockingWaitsLastTheirWholeSpanThroughSignals) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) { signals_handled.fetch_add(1); };
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);
  Clock& clock = system_clock();
  constexpr auto span = 500ms;
  for (const bool until : {false, true}) {
    SCOPED_TRACE(until ? "sleep_until_blocking" : "sleep_for_blocking");
    // Stays 0 until the thread has published its id, which the loop below takes as not yet asleep.
    std::atomic<pid_t> sleeper_tid{0};
    std::atomic<bool> done{false};
    Clock::Duration slept{};
    std::thread sleeper([&] {
      sleeper_tid = static_cast<pid_t>(::syscall(SYS_gettid));
      const auto start = clock.now();
      if (until) {
        clock.sleep_until_blocking(start + span);
      } else {
        clock.sleep_for_blocking(span);
      }
      slept = clock.now() - start;
      done = true;
    });
    int landed = 0;
    for (int i = 0; i < 5; ++i) {
      while (!done && (sleeper_tid == 0 || !in_clock_nanosleep(sleeper_tid))) std::this_thread::yield();
      if (done) break;
      // Read before the signal is sent, so that the loop after it can tell when the handler has
      // run. Waiting for that keeps signals from merging while one is still pending.
      const int handled = signals_handled;
      // The handle stays valid even if the thread's function has just returned, because the thread
      // is joined only after this loop.
      pthread_kill(sleeper.native_handle(), SIGUSR1);
      while (!done && signals_handled == handled) std::this_thread::yield();
      ++landed;
    }
    sleeper.join();
    // Without at least one signal during the wait, the span check below would prove nothing about
    // interruption.
    EXPECT_GE(landed, 1);
    EXPECT_GE(slept, span);
  }
  // Restored only after the sleepers are joined: the default action of SIGUSR1 ends the process.
  sigaction(SIGUSR1, &previous, nullptr);
  clock.sleep_for_blocking(0ms);
  clock.sleep_for_blocking(-1s);
}

TEST(Clock, SaturatingAddHoldsAtTheEnds) {
  using Instant = Clock::Instant;
  struct Case {
    Instant start;
    Clock::Duration step;
    Instant expected;
  };
  const Instant mid(1h);
  // The last three steps would leave the representable range. One second below the maximum plus
  // two seconds gives the maximum itself, not a wrapped value.
  for (const Case& c : {Case{mid, 5s, Instant(1h + 5s)}, Case{mid, -5s, Instant(1h - 5s)},
                        Case{Instant::max() - 1s, 2s, Instant::max()}, Case{Instant::min() + 1s, -2s, Instant::min()},
                        Case{mid, Clock::Duration::max(), Instant::max()}}) {
    EXPECT_EQ(saturating_add(c.start, c.step), c.expected);
  }
}

// Which side ended a race, and what the operation gave, with a clock that moves only when told.
TEST(Race, GivesTheValueTheTimeOutOrTheFailureWithoutWaitingForTheClock) {
  Runtime runtime;
  fake::ManualClock clock(runtime);
  Notifier release;
  // Two layers: the outer one is empty until the task has finished, the inner one is empty if the
  // race timed out.
  std::optional<std::optional<int>> value;
  std::optional<std::optional<int>> timed_out;
  std::string failure;
  runtime.spawn([&]() -> asio::awaitable<void> {
    value = co_await within(clock, 1s, [&]() -> asio::awaitable<int> {
      co_await release.wait();
      co_return 5;
    }());
  });
  runtime.spawn([&]() -> asio::awaitable<void> {
    Notifier never;
    timed_out = co_await within(clock, 1s, [&]() -> asio::awaitable<int> {
      co_await never.wait();
      co_return 6;
    }());
  });
  runtime.spawn([&]() -> asio::awaitable<void> {
    try {
      co_await within(clock, 1s, []() -> asio::awaitable<void> {
        throw std::runtime_error("connection reset");
        // Not reached, but it makes the lambda a coroutine, so the exception comes out of the
        // awaited operation and not out of the call that creates it.
        co_return;
      }());
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  });
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(failure, "connection reset");
  // The failed race has withdrawn its sleep; the other two are still waiting on the clock.
  EXPECT_EQ(clock.sleepers(), 2u);

  release.fire();
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(value, std::optional<std::optional<int>>(5));
  EXPECT_FALSE(timed_out.has_value());

  ASSERT_TRUE(clock.advance(1s));
  // Outer layer set, inner layer empty: the task finished with a timeout. A plain std::nullopt
  // would mean it had not finished.
  EXPECT_EQ(timed_out, std::optional<std::optional<int>>(std::in_place, std::nullopt));
  EXPECT_EQ(clock.sleepers(), 0u);
}
