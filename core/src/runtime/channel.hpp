#pragma once

#include <asio/awaitable.hpp>

#include <cassert>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/channel_core.hpp"

namespace velmoranth_core::runtime {

// Channels carry values first in first out from any number of senders to one receiver, between tasks and plain
// threads alike. The channel ends for the receiver when every sender is gone and nothing is left; it closes for
// the senders when the receiver calls close() or is dropped (items still queued are then dropped too).
//
// Blocking calls (blocking_recv, blocking_send) are for plain threads and blocking jobs, never for io workers.

template <typename T>
class Sender;
template <typename T>
class BoundedSender;
template <typename T>
class Receiver;

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel();
template <typename T>
std::pair<BoundedSender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity,
                                                              TaskWakeups wakeups = TaskWakeups::PerItem);

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    Receiver(std::move(other)).swap(*this);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (core_) detail::close_receiving(*core_, true);
  }

  // The next item; nothing once the channel has ended. Cancellable: a receive that loses a race takes nothing.
  asio::awaitable<std::optional<T>> recv() { return detail::async_pop(core_); }
  std::optional<T> blocking_recv() { return detail::blocking_pop(*core_); }
  // The next item when one is queued now; never waits.
  std::optional<T> try_recv() {
    bool ended = false;
    return detail::try_pop(*core_, ended);
  }

  // Refuses further sends and releases senders waiting for room; what is queued can still be received.
  void close() { detail::close_receiving(*core_, false); }

  void swap(Receiver& other) noexcept { core_.swap(other.core_); }

 private:
  explicit Receiver(detail::CorePtr<T> core) : core_(std::move(core)) {}
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  friend std::pair<BoundedSender<T>, Receiver<T>> make_bounded_channel<T>(std::size_t, TaskWakeups);

  detail::CorePtr<T> core_;
};

// The sending end of an unbounded channel. Copies are further senders.
template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) detail::add_sender(*core_);
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    core_.swap(other.core_);
    return *this;
  }
  ~Sender() {
    if (core_) detail::drop_sender(*core_);
  }

  // Never blocks. False when the receiver has closed the channel or is gone; the value is then dropped.
  bool send(T value) { return detail::try_push(*core_, value) == TrySend::Sent; }

 private:
  explicit Sender(detail::CorePtr<T> core) : core_(std::move(core)) {}
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();

  detail::CorePtr<T> core_;
};

// The sending end of a bounded channel. Copies are further senders.
template <typename T>
class BoundedSender {
 public:
  BoundedSender(const BoundedSender& other) : core_(other.core_) {
    if (core_) detail::add_sender(*core_);
  }
  BoundedSender(BoundedSender&&) noexcept = default;
  BoundedSender& operator=(BoundedSender other) noexcept {
    core_.swap(other.core_);
    return *this;
  }
  ~BoundedSender() {
    if (core_) detail::drop_sender(*core_);
  }

  // Waits for room; false when the channel closed first (the value is then dropped). Cancellable: a send that
  // loses a race has not enqueued its value.
  asio::awaitable<bool> send(T value) { return detail::async_push(core_, std::move(value)); }
  bool blocking_send(T value) { return detail::blocking_push(*core_, value); }
  // Never waits: a full or closed channel refuses the value.
  TrySend try_send(T value) { return detail::try_push(*core_, value); }

 private:
  explicit BoundedSender(detail::CorePtr<T> core) : core_(std::move(core)) {}
  friend std::pair<BoundedSender<T>, Receiver<T>> make_bounded_channel<T>(std::size_t, TaskWakeups);

  detail::CorePtr<T> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>(0, TaskWakeups::PerItem);
  return {Sender<T>(core), Receiver<T>(core)};
}

// `capacity` items at most wait in the channel; it must be at least 1.
template <typename T>
std::pair<BoundedSender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity, TaskWakeups wakeups) {
  assert(capacity >= 1);
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity, wakeups);
  return {BoundedSender<T>(core), Receiver<T>(core)};
}

}  // namespace velmoranth_core::runtime
