#pragma once

#include <asio/awaitable.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/pending_op.hpp"

namespace velmoranth_core::runtime {

// What a send that never waits did.
enum class TrySend { Sent, Full, Closed };

// When a bounded channel wakes a task parked on it. By default a receiver at the first item and a sender at
// the first free place. A channel between a task and a plain thread that hands items over as fast as it
// can, such as a stream of file chunks, wakes its task only once half the capacity is there (a receiver) or
// free again (a sender): the task is resumed once per half a queue instead of once per item. The end of the
// channel, or its closing, wakes it at once either way.
enum class TaskWakeups { PerItem, PerHalfQueue };

namespace detail {

// The queue shared by the ends of one channel. Tasks park on the wait lists, plain threads on the condition
// variables; every change wakes both kinds.
template <typename T>
struct ChannelCore {
  ChannelCore(std::size_t limit, TaskWakeups batching) : capacity(limit), wakeups(batching) {}

  bool full() const { return capacity != 0 && queue.size() >= capacity; }
  // Whether an item just queued, or just taken, wakes the tasks parked on the other end.
  bool wakes_receiver() const { return wakeups == TaskWakeups::PerItem || 2 * queue.size() >= capacity; }
  bool wakes_senders() const { return wakeups == TaskWakeups::PerItem || 2 * queue.size() <= capacity; }
  // Nothing more can arrive: the receiver closed the channel, or every sender is gone.
  bool ended() const { return !open || senders == 0; }

  std::mutex mutex;
  std::condition_variable item_or_end;
  std::condition_variable room_or_end;
  std::deque<T> queue;
  const std::size_t capacity;  // 0: no limit
  const TaskWakeups wakeups;
  std::size_t senders = 1;
  bool open = true;
  WaitList receiving;
  WaitList sending;
};

template <typename T>
using CorePtr = std::shared_ptr<ChannelCore<T>>;

// Enqueues under the lock already held; the caller wakes the receiver after unlocking.
template <typename T>
WokenOps enqueue_locked(ChannelCore<T>& core, T& value) {
  core.queue.push_back(std::move(value));
  if (!core.wakes_receiver()) return {};
  return core.receiving.take_all();
}

template <typename T>
void notify_receiver(ChannelCore<T>& core, WokenOps woken) {
  core.item_or_end.notify_one();
  wake(std::move(woken));
}

// `value` is moved from only when it was sent.
template <typename T>
TrySend try_push(ChannelCore<T>& core, T& value) {
  WokenOps woken;
  {
    std::lock_guard lock(core.mutex);
    if (!core.open) return TrySend::Closed;
    if (core.full()) return TrySend::Full;
    woken = enqueue_locked(core, value);
  }
  notify_receiver(core, std::move(woken));
  return TrySend::Sent;
}

template <typename T>
bool blocking_push(ChannelCore<T>& core, T& value) {
  WokenOps woken;
  {
    std::unique_lock lock(core.mutex);
    core.room_or_end.wait(lock, [&] { return !core.open || !core.full(); });
    if (!core.open) return false;
    woken = enqueue_locked(core, value);
  }
  notify_receiver(core, std::move(woken));
  return true;
}

template <typename T>
asio::awaitable<bool> async_push(CorePtr<T> core, T value) {
  for (;;) {
    switch (try_push(*core, value)) {
      case TrySend::Sent: co_return true;
      case TrySend::Closed: co_return false;
      case TrySend::Full: break;
    }
    co_await park(core, core->mutex, core->sending, [raw = core.get()] { return !raw->open || !raw->full(); });
    co_await stop_if_cancelled();
  }
}

// Dequeues under the lock already held; the caller wakes the senders after unlocking.
template <typename T>
T dequeue_locked(ChannelCore<T>& core, WokenOps& woken) {
  T item = std::move(core.queue.front());
  core.queue.pop_front();
  if (core.wakes_senders()) woken = core.sending.take_all();
  return item;
}

template <typename T>
void notify_senders(ChannelCore<T>& core, WokenOps woken) {
  core.room_or_end.notify_one();
  wake(std::move(woken));
}

// An item, or nothing; `ended` then tells whether more can still come.
template <typename T>
std::optional<T> try_pop(ChannelCore<T>& core, bool& ended) {
  std::optional<T> item;
  WokenOps woken;
  {
    std::lock_guard lock(core.mutex);
    if (core.queue.empty()) {
      ended = core.ended();
      return std::nullopt;
    }
    item.emplace(dequeue_locked(core, woken));
  }
  notify_senders(core, std::move(woken));
  return item;
}

template <typename T>
std::optional<T> blocking_pop(ChannelCore<T>& core) {
  std::optional<T> item;
  WokenOps woken;
  {
    std::unique_lock lock(core.mutex);
    core.item_or_end.wait(lock, [&] { return !core.queue.empty() || core.ended(); });
    if (core.queue.empty()) return std::nullopt;
    item.emplace(dequeue_locked(core, woken));
  }
  notify_senders(core, std::move(woken));
  return item;
}

template <typename T>
asio::awaitable<std::optional<T>> async_pop(CorePtr<T> core) {
  for (;;) {
    bool ended = false;
    if (auto item = try_pop(*core, ended)) co_return item;
    if (ended) co_return std::nullopt;
    co_await park(core, core->mutex, core->receiving,
                  [raw = core.get()] { return !raw->queue.empty() || raw->ended(); });
    co_await stop_if_cancelled();
  }
}

template <typename T>
void add_sender(ChannelCore<T>& core) {
  std::lock_guard lock(core.mutex);
  ++core.senders;
}

template <typename T>
void drop_sender(ChannelCore<T>& core) {
  WokenOps woken;
  {
    std::lock_guard lock(core.mutex);
    if (--core.senders != 0) return;
    woken = core.receiving.take_all();
  }
  core.item_or_end.notify_all();
  wake(std::move(woken));
}

// Refuses further sends and releases waiting senders; with `discard`, queued items are dropped as well.
template <typename T>
void close_receiving(ChannelCore<T>& core, bool discard) {
  WokenOps woken;
  std::deque<T> dropped;
  {
    std::lock_guard lock(core.mutex);
    core.open = false;
    if (discard) dropped.swap(core.queue);
    woken = core.sending.take_all();
  }
  core.room_or_end.notify_all();
  wake(std::move(woken));
}

}  // namespace detail
}  // namespace velmoranth_core::runtime
