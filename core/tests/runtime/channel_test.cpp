/*
 * Exercises the unbounded and bounded channels between plain threads and tasks on a Runtime:
 * order, end of stream, closing, waiting for room and wakeups. A channel ends for the receiver
 * once the last sender copy is destroyed, so tests drop senders on purpose by moving them into a
 * short block. Where timing matters they call settle() to let the tasks run as far as they can,
 * and only then read the counters. Waits on other threads are bounded by a shared time limit.
 */
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/notifier.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"

using namespace velmoranth_core::runtime;
using namespace std::chrono_literals;

namespace {

// An upper limit that turns a lost wakeup into a failed check; a passing run does not wait it out.
constexpr auto kChannelSafety = 10s;

struct Tagged {
  int producer;
  int sequence;
};

// Takes the receiver by reference, so the caller must keep it alive until the task has finished.
// It returns only when recv() gives an empty optional, which needs the senders gone or the channel
// closed.
asio::awaitable<std::vector<Tagged>> drain(Receiver<Tagged>& receiver) {
  std::vector<Tagged> all;
  while (auto item = co_await receiver.recv()) all.push_back(*item);
  co_return all;
}

// Every producer's items arrive complete and in its own order.
void expect_each_in_order(const std::vector<Tagged>& all, int producers, int per_producer) {
  ASSERT_EQ(all.size(), static_cast<std::size_t>(producers * per_producer));
  // Holds the next sequence number expected from each producer. The order (0,0), (1,0), (0,1)
  // passes, as producers may interleave, but (0,1) ahead of (0,0) fails.
  std::vector<int> next(producers, 0);
  for (const auto& item : all) {
    ASSERT_EQ(item.sequence, next[item.producer]) << "producer " << item.producer;
    ++next[item.producer];
  }
}

}  // namespace

// The receiving task sees the end only once the last of the senders, spread over plain threads, is gone.
TEST(Channel, ManyThreadsSendInOrderAndTheLastSenderGoneEndsTheChannel) {
  Runtime runtime;
  auto [sender, receiver] = make_channel<Tagged>();
  constexpr int kProducers = 6;
  constexpr int kEach = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, own = sender]() mutable {
      auto mine = own;  // one more copy, dropped before the thread's own
      // Alternates between two copies of one sender, so the order must hold per thread and not
      // merely per sender object.
      for (int s = 0; s < kEach; ++s) ASSERT_TRUE((s % 2 == 0 ? mine : own).send(Tagged{p, s}));
    });
  }
  { auto dropped = std::move(sender); }
  // The test's own sender has just been destroyed. Were it still alive, drain would not see the
  // end and the race would run into the time limit.
  auto all = runtime.block_on(within(system_clock(), kChannelSafety, drain(receiver)));
  for (auto& thread : producers) thread.join();
  ASSERT_TRUE(all.has_value());
  expect_each_in_order(*all, kProducers, kEach);
}

TEST(Channel, APlainThreadReceivesWhatTasksSend) {
  Runtime runtime;
  auto [sender, receiver] = make_channel<Tagged>();
  for (int p = 0; p < 3; ++p) {
    runtime.spawn([p, sender = sender]() mutable -> asio::awaitable<void> {
      for (int s = 0; s < 100; ++s) {
        sender.send(Tagged{p, s});
        // Goes back through the executor after each send, which gives the other sending tasks a
        // turn and mixes their items in the queue.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      }
    });
  }
  { auto dropped = std::move(sender); }
  auto received = std::async(std::launch::async, [&receiver] {
    std::vector<Tagged> all;
    while (auto item = receiver.blocking_recv()) all.push_back(*item);
    return all;
  });
  ASSERT_EQ(received.wait_for(kChannelSafety), std::future_status::ready);
  expect_each_in_order(received.get(), 3, 100);
}

TEST(Channel, ClosingByTheReceiver) {
  Runtime runtime;
  {
    SCOPED_TRACE("close keeps what is queued and refuses the rest");
    auto [sender, receiver] = make_channel<std::string>();
    ASSERT_TRUE(sender.send("kept"));
    receiver.close();
    EXPECT_FALSE(sender.send("refused"));
    EXPECT_EQ(receiver.blocking_recv(), std::optional<std::string>("kept"));
    // Once the kept item is taken, a closed channel reports its end at once, although the sender
    // still exists.
    EXPECT_EQ(runtime.block_on(receiver.recv()), std::nullopt);
  }
  {
    SCOPED_TRACE("a dropped receiver refuses everything and drops what was queued");
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    auto item = std::make_shared<int>(1);
    // Watches the item without owning it. After the move into send() the queue holds the only
    // owning reference, so expiry proves that the queue let go of it.
    std::weak_ptr<int> queued = item;
    ASSERT_TRUE(sender.send(std::move(item)));
    { auto dropped = std::move(receiver); }
    EXPECT_TRUE(queued.expired());
    EXPECT_FALSE(sender.send(std::make_shared<int>(2)));
  }
}

// A receive that loses a race must not take the item that came meanwhile.
TEST(Channel, AReceiveThatLosesItsRaceLeavesTheItemQueued) {
  using namespace asio::experimental::awaitable_operators;
  Runtime runtime;
  auto [sender, receiver] = make_channel<int>();
  Notifier go;
  std::optional<int> later;
  runtime.spawn([&]() -> asio::awaitable<void> {
    auto send_and_win = [&]() -> asio::awaitable<void> {
      co_await go.wait();
      sender.send(42);
    };
    // The || operator finishes with whichever side completes first and cancels the other. Index 1
    // means the sending side won, so the cancelled recv() must leave 42 in the queue for the next
    // call to find.
    auto first = co_await (receiver.recv() || send_and_win());
    EXPECT_EQ(first.index(), 1u);
    later = co_await receiver.recv();
  });
  // Both sides must already be waiting when the notifier fires; otherwise the item could be there
  // before the receive began, and there would be no race to lose.
  ASSERT_TRUE(runtime.settle());
  go.fire();
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(later, std::optional<int>(42));
}

TEST(BoundedChannel, AnAsyncSenderWaitsForRoom) {
  Runtime runtime;
  auto [sender, receiver] = make_bounded_channel<int>(3);
  std::atomic<int> sent{0};
  runtime.spawn([&, sender = sender]() mutable -> asio::awaitable<void> {
    for (int i = 0; i < 10; ++i) {
      if (!co_await sender.send(i)) co_return;
      sent.fetch_add(1);
    }
  });
  ASSERT_TRUE(runtime.settle());
  // Items 0, 1 and 2 fill the queue and the task is suspended inside the send of 3, which is not
  // counted yet.
  EXPECT_EQ(sent.load(), 3);
  EXPECT_EQ(sender.try_send(99), TrySend::Full);

  EXPECT_EQ(receiver.blocking_recv(), std::optional<int>(0));
  ASSERT_TRUE(runtime.settle());
  // Taking 0 made room for 3; the task now waits with 4.
  EXPECT_EQ(sent.load(), 4);

  // Closing releases the waiting sender with a refusal; what was queued stays receivable.
  receiver.close();
  ASSERT_TRUE(runtime.settle());
  EXPECT_EQ(sent.load(), 4);
  EXPECT_EQ(sender.try_send(99), TrySend::Closed);
  // Item 4 was refused by the close, so 1, 2 and 3 are what remains.
  for (int expected = 1; expected <= 3; ++expected) EXPECT_EQ(receiver.blocking_recv(), std::optional<int>(expected));
}

// A reader thread feeding a receiving task, as a file sender does: it never runs more than the capacity ahead.
TEST(BoundedChannel, ABlockingSenderStaysWithinTheCapacity) {
  Runtime runtime;
  constexpr int kCapacity = 4;
  constexpr int kItems = 2000;
  auto [sender, receiver] = make_bounded_channel<int>(kCapacity);
  std::atomic<int> sent{0};
  // The sender is moved into the thread, so it is gone when the thread ends and the receiving loop
  // can stop.
  std::thread reader([&sent, sender = std::move(sender)]() mutable {
    for (int i = 0; i < kItems; ++i) {
      if (!sender.blocking_send(i)) return;
      sent.fetch_add(1);
    }
  });
  auto ahead = runtime.block_on(within(system_clock(), kChannelSafety, [&]() -> asio::awaitable<int> {
    int most_ahead = 0;
    for (int received = 0;; ++received) {
      // The counter rises only after a send has returned, so it may lag behind the queue but not
      // run ahead of it. With 10 items received and a capacity of 4, it can show at most 14.
      most_ahead = std::max(most_ahead, sent.load() - received);
      auto item = co_await receiver.recv();
      if (!item) break;
      EXPECT_EQ(*item, received);
    }
    co_return most_ahead;
  }()));
  reader.join();
  ASSERT_TRUE(ahead.has_value());
  EXPECT_LE(*ahead, kCapacity);
  EXPECT_EQ(sent.load(), kItems);
}

// A stream between a plain thread and a task resumes the task once per half a queue, and at the end of the
// stream whatever is queued then: a task left parked on a queue that stays below half would wait for good.
TEST(BoundedChannel, HalfQueueWakeupsResumeATaskOnceHalfTheQueueIsThereOrFreeAndAtTheEnd) {
  Runtime runtime;
  {
    // With room for 4, half a queue is 2 items.
    auto [sender, receiver] = make_bounded_channel<int>(4, TaskWakeups::PerHalfQueue);
    std::atomic<int> received{0};
    std::atomic<bool> ended{false};
    runtime.spawn([&, receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
      while (co_await receiver.recv()) received.fetch_add(1);
      ended = true;
    });
    ASSERT_TRUE(runtime.settle());
    ASSERT_EQ(sender.try_send(0), TrySend::Sent);
    ASSERT_TRUE(runtime.settle());
    // One item is below half, so the task stays parked although something is there to receive.
    EXPECT_EQ(received.load(), 0);
    ASSERT_EQ(sender.try_send(1), TrySend::Sent);
    ASSERT_TRUE(runtime.settle());
    EXPECT_EQ(received.load(), 2);
    ASSERT_EQ(sender.try_send(2), TrySend::Sent);
    { auto dropped = std::move(sender); }
    ASSERT_TRUE(runtime.settle());
    // The third item was again below half; the end of the stream is what hands it over.
    EXPECT_EQ(received.load(), 3);
    EXPECT_TRUE(ended.load());
  }
  {
    auto [sender, receiver] = make_bounded_channel<int>(4, TaskWakeups::PerHalfQueue);
    std::atomic<int> sent{0};
    runtime.spawn([&, sender = std::move(sender)]() mutable -> asio::awaitable<void> {
      for (int i = 0; i < 10; ++i) {
        if (!co_await sender.send(i)) co_return;
        sent.fetch_add(1);
      }
    });
    ASSERT_TRUE(runtime.settle());
    EXPECT_EQ(sent.load(), 4);
    EXPECT_EQ(receiver.blocking_recv(), std::optional<int>(0));
    ASSERT_TRUE(runtime.settle());
    // One free place is below half, so the sender stays parked. The next receive makes it two, and
    // items 4 and 5 go in together, giving 6.
    EXPECT_EQ(sent.load(), 4);
    EXPECT_EQ(receiver.blocking_recv(), std::optional<int>(1));
    ASSERT_TRUE(runtime.settle());
    EXPECT_EQ(sent.load(), 6);
    // Closing releases the parked sender at once, below half or not.
    EXPECT_EQ(receiver.blocking_recv(), std::optional<int>(2));
    receiver.close();
    ASSERT_TRUE(runtime.settle());
    EXPECT_EQ(sent.load(), 6);
  }
}

TEST(BoundedChannel, ABlockedSenderIsReleasedWhenTheReceiverCloses) {
  auto [sender, receiver] = make_bounded_channel<int>(1);
  ASSERT_EQ(sender.try_send(1), TrySend::Sent);
  // Tells that the thread has reached the send, not that it is blocked in it. The close may land
  // just before or during the wait, and the send must be refused either way.
  std::promise<void> about_to_block;
  auto refused = std::async(std::launch::async, [&, sender = std::move(sender)]() mutable {
    about_to_block.set_value();
    return !sender.blocking_send(2);
  });
  about_to_block.get_future().wait();
  receiver.close();
  ASSERT_EQ(refused.wait_for(kChannelSafety), std::future_status::ready);
  EXPECT_TRUE(refused.get());
  EXPECT_EQ(receiver.blocking_recv(), std::optional<int>(1));
  EXPECT_EQ(receiver.blocking_recv(), std::nullopt);
}

TEST(BoundedChannel, TheReceiverSeesTheEndOnceTheLastSenderIsGone) {
  Runtime runtime;
  auto [sender, receiver] = make_bounded_channel<int>(2);
  auto second = sender;
  ASSERT_TRUE(runtime.block_on(sender.send(1)));
  { auto dropped = std::move(sender); }
  // Succeeds because one sender copy is still alive, and fills the queue to its capacity of 2.
  ASSERT_EQ(second.try_send(2), TrySend::Sent);
  auto ended = std::async(std::launch::async, [&receiver] {
    std::vector<int> all;
    while (auto item = receiver.blocking_recv()) all.push_back(*item);
    return all;
  });
  { auto dropped = std::move(second); }
  ASSERT_EQ(ended.wait_for(kChannelSafety), std::future_status::ready);
  EXPECT_EQ(ended.get(), (std::vector<int>{1, 2}));
}
