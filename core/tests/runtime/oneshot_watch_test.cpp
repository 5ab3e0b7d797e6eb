/*
 * Exercises two ways of handing values to waiting coroutines: a one-shot channel that carries a
 * single value, and a watch that keeps a current value and wakes its receivers when it changes.
 * Most cases follow one order: spawn a task, settle so that it is parked on its wait, then send,
 * drop or destroy the other end, and settle again before looking at the result. Without the first
 * settle the wait might begin only after the event, and the wake-up path would go untested.
 */
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/notifier.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"

using namespace velmoranth_core::runtime;
using namespace std::chrono_literals;

namespace {

constexpr auto kWatchSafety = 10s;

}  // namespace

// The answer to a pair request travels this way: a value, or a sender dropped without one, which the waiting
// task must learn as promptly as a value.
TEST(OneShot, TheReceiverGetsTheValueOrLearnsTheSenderWasDropped) {
  Runtime runtime;
  {
    auto [sender, receiver] = make_oneshot<bool>();
    std::thread answering([sender = std::move(sender)]() mutable { EXPECT_TRUE(std::move(sender).send(true)); });
    // Two optionals are nested here: the outer one is empty when the time limit wins, the inner
    // one when the sender was dropped. Only a value that arrived in time equals this expectation.
    EXPECT_EQ(runtime.block_on(within(system_clock(), kWatchSafety, receiver.recv())),
              std::optional<std::optional<bool>>(true));
    answering.join();
  }
  {
    auto [sender, receiver] = make_oneshot<bool>();
    std::atomic<bool> got_nothing{false};
    runtime.spawn([&got_nothing, receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
      got_nothing = !(co_await receiver.recv()).has_value();
    });
    ASSERT_TRUE(runtime.settle());
    // The thread's function does nothing but own the sender, so the sender dies with it, on
    // another thread and without a value. After join() it is certainly gone.
    std::thread replacing([sender = std::move(sender)] {});
    replacing.join();
    ASSERT_TRUE(runtime.settle());
    EXPECT_TRUE(got_nothing.load());
  }
  {
    auto [sender, receiver] = make_oneshot<std::string>();
    { auto dropped = std::move(receiver); }
    EXPECT_FALSE(std::move(sender).send("nobody listens"));
  }
}

TEST(OneShot, AReceiveThatLosesItsRaceLeavesTheValue) {
  using namespace asio::experimental::awaitable_operators;
  Runtime runtime;
  auto [sender, receiver] = make_oneshot<int>();
  Notifier go;
  std::optional<int> later;
  runtime.spawn([&]() -> asio::awaitable<void> {
    auto answer_and_win = [&]() -> asio::awaitable<void> {
      co_await go.wait();
      // Nothing suspends between the send and the end of this side, so the race can be won here
      // although the receive has just been given its value.
      std::move(sender).send(7);
    };
    co_await (receiver.recv() || answer_and_win());
    later = co_await receiver.recv();
  });
  ASSERT_TRUE(runtime.settle());
  go.fire();
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(later, std::optional<int>(7));
}

// The identity watch: readers take the current value whenever they like and wake on changes; several changes
// while a reader is busy count as one, with the latest value.
TEST(Watch, ReceiversWakeOnChangesAndSeeTheLatestValue) {
  Runtime runtime;
  struct Reader {
    Notifier done_with_value;
    std::vector<std::string> seen;
  };
  // Sized once and never grown, because each task keeps a reference to its element and a
  // reallocation would leave it dangling.
  std::vector<Reader> readers(2);
  Watch<std::string> identity("first");
  for (auto& reader : readers) {
    runtime.spawn([&reader, receiver = identity.subscribe()]() mutable -> asio::awaitable<void> {
      while (co_await receiver.changed()) {
        reader.seen.push_back(receiver.current());
        co_await reader.done_with_value.wait();
      }
    });
  }
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(readers[0].seen, std::vector<std::string>{});

  identity.send("second");
  ASSERT_TRUE(runtime.settle());
  // Both readers are still parked on done_with_value, so these two sends fold into one change: the
  // next changed() returns once and current() gives "fourth", while "third" is never seen.
  identity.send("third");
  identity.send("fourth");
  for (auto& reader : readers) reader.done_with_value.fire();
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(identity.current(), "fourth");
  for (const auto& reader : readers) {
    EXPECT_EQ(reader.seen, (std::vector<std::string>{"second", "fourth"}));
  }
}

TEST(Watch, ReceiversComeAndGoAndLearnWhenTheWatchIsGone) {
  Runtime runtime;
  std::optional<Watch<int>> watch(std::in_place, 1);
  {
    auto short_lived = watch->subscribe();
  }
  watch->send(2);
  EXPECT_EQ(watch->current(), 2);

  // A receiver made now counts the current value as seen, so it waits for the next change.
  auto late = watch->subscribe();
  EXPECT_EQ(late.current(), 2);
  std::optional<bool> outcome;
  runtime.spawn([&]() -> asio::awaitable<void> { outcome = co_await late.changed(); });
  ASSERT_TRUE(runtime.settle());
  EXPECT_FALSE(outcome.has_value());
  watch->send(3);
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(outcome, std::optional<bool>(true));

  outcome.reset();
  runtime.spawn([&]() -> asio::awaitable<void> { outcome = co_await late.changed(); });
  ASSERT_TRUE(runtime.settle());
  // Destroying the watch ends the pending changed() with false, which is what stops a loop like
  // the readers' above; the receiver can still read the last value, 3.
  watch.reset();
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(outcome, std::optional<bool>(false));
  EXPECT_EQ(late.current(), 3);
}
