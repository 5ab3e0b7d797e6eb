#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/recycling_allocator.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/activity.hpp"

namespace velmoranth_core::runtime::detail {

// One coroutine parked on a primitive of this module. The first of the primitive's event, a cancellation of
// the waiting coroutine, or the runtime's shutdown completes it; whoever comes later finds it done. It
// resumes the coroutine on the coroutine's own executor, never inline, so completing it under a lock is safe.
// The operation, its handler and its place in the tracker's list are one block, taken from and given back to
// the thread's cache of asio's own operation records: a stream of chunks parks on its channels for nearly
// every chunk.
class PendingOp : public std::enable_shared_from_this<PendingOp> {
 public:
  template <typename Handler>
  static std::shared_ptr<PendingOp> make(Handler handler);

  PendingOp(const PendingOp&) = delete;
  PendingOp& operator=(const PendingOp&) = delete;

  virtual ~PendingOp() {
    if (tracker_ != nullptr) tracker_->withdraw(*this);
  }

  // Resumes the waiter with `result` (an error resumes it by throwing). False when it was already done.
  bool complete(std::error_code result) {
    if (done_.exchange(true, std::memory_order_acq_rel)) return false;
    resume(result);
    return true;
  }

  // Drops the waiter without resuming it: its coroutine frames are destroyed. Used at runtime shutdown.
  void abandon() {
    tracker_ = nullptr;
    if (!done_.exchange(true, std::memory_order_acq_rel)) drop();
  }

  bool done() const { return done_.load(std::memory_order_acquire); }

 protected:
  explicit PendingOp(ActivityTracker* tracker) : tracker_(tracker) {}

 private:
  friend class ActivityTracker;

  // Called once, by whoever set done_.
  virtual void resume(std::error_code result) = 0;
  virtual void drop() = 0;

  std::atomic<bool> done_{false};
  ActivityTracker* tracker_;
  // The tracker's list of parked operations, guarded by its mutex.
  PendingOp* parked_before_ = nullptr;
  PendingOp* parked_after_ = nullptr;
  bool parked_ = false;
};

// Room for the one record that carries a wake-up from a thread outside the io pool onto it, kept in the
// parked operation. Such a thread (a file's reader or writer on the blocking pool) would take the record
// from its own cache of asio's, and never get one back: records go back to the cache of the thread that ran
// them. A record too large for the room, never the case with asio's own, gets memory of its own.
class WakeRoom {
 public:
  void* take(std::size_t size) {
    if (taken_ || size > sizeof(bytes_)) return ::operator new(size);
    taken_ = true;
    return bytes_;
  }
  void give(void* memory, std::size_t size) noexcept {
    if (memory == bytes_) {
      taken_ = false;
      return;
    }
    ::operator delete(memory, size);
  }

 private:
  alignas(std::max_align_t) std::byte bytes_[128];
  bool taken_ = false;
};

template <typename T>
struct WakeRoomAllocator {
  using value_type = T;

  explicit WakeRoomAllocator(WakeRoom* room) noexcept : room(room) {}
  template <typename U>
  WakeRoomAllocator(const WakeRoomAllocator<U>& other) noexcept : room(other.room) {}

  T* allocate(std::size_t count) { return static_cast<T*>(room->take(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t count) noexcept { room->give(memory, count * sizeof(T)); }

  template <typename U>
  bool operator==(const WakeRoomAllocator<U>& other) const noexcept {
    return room == other.room;
  }

  WakeRoom* room;
};

// The waiter and what resumes it on its executor.
template <typename Handler>
class HandlerOp final : public PendingOp {
 public:
  HandlerOp(Handler h, ActivityTracker* tracker)
      : PendingOp(tracker),
        work_(asio::prefer(asio::get_associated_executor(h), asio::execution::outstanding_work.tracked)),
        handler_(std::move(h)) {
    const auto executor = asio::get_associated_executor(*handler_);
    if (const auto* task = executor.template target<TaskExecutor>()) {
      pool_.emplace(task->inner().get_inner_executor());
      counted_ = tracker;
    }
  }

 private:
  // The hop onto the io pool of a wake-up from outside it; counted as the runtime's work until the waiter's
  // own resumption is queued.
  struct Hop {
    std::shared_ptr<HandlerOp> op;
    std::error_code result;
    ActivityTracker* counted;

    Hop(std::shared_ptr<HandlerOp> o, std::error_code r, ActivityTracker* c) noexcept
        : op(std::move(o)), result(r), counted(c) {}
    Hop(Hop&& other) noexcept
        : op(std::move(other.op)), result(other.result), counted(std::exchange(other.counted, nullptr)) {}
    Hop(const Hop&) = delete;
    Hop& operator=(const Hop&) = delete;
    Hop& operator=(Hop&&) = delete;
    // A hop dropped unrun (the pool is shutting down) still ends its count.
    ~Hop() {
      if (counted != nullptr) counted->end();
    }
    void operator()() { op->post_handler(result); }
  };

  void resume(std::error_code result) override {
    if (!pool_ || pool_->running_in_this_thread()) {
      post_handler(result);
      return;
    }
    // On the io pool the records of the waiter's resumption come from, and go back to, the pool's caches.
    counted_->begin();
    auto hop = asio::require(*pool_, asio::execution::blocking.never,
                             asio::execution::allocator(WakeRoomAllocator<void>(&room_)));
    asio::execution::execute(hop,
                             Hop(std::static_pointer_cast<HandlerOp>(shared_from_this()), result, counted_));
  }

  void post_handler(std::error_code result) {
    auto work = std::move(*work_);
    work_.reset();
    Handler handler = std::move(*handler_);
    handler_.reset();
    asio::post(work, [h = std::move(handler), result]() mutable { std::move(h)(result); });
  }

  void drop() override {
    handler_.reset();
    work_.reset();
  }

  std::optional<std::decay_t<decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                                                   asio::execution::outstanding_work.tracked))>>
      work_;
  std::optional<Handler> handler_;
  // The io pool of a task's waiter, and its runtime's tracker, for a wake-up from outside the pool.
  std::optional<asio::io_context::executor_type> pool_;
  ActivityTracker* counted_ = nullptr;
  WakeRoom room_;
};

template <typename Handler>
std::shared_ptr<PendingOp> PendingOp::make(Handler handler) {
  ActivityTracker* tracker = nullptr;
  const auto executor = asio::get_associated_executor(handler);
  if (const auto* task = executor.template target<TaskExecutor>()) tracker = task->tracker();
  auto op = std::allocate_shared<HandlerOp<Handler>>(asio::recycling_allocator<HandlerOp<Handler>>(),
                                                     std::move(handler), tracker);
  if (tracker != nullptr) tracker->enroll(*op);
  return op;
}

using PendingOpPtr = std::shared_ptr<PendingOp>;

inline void ActivityTracker::enroll(PendingOp& op) {
  std::lock_guard lock(parked_mutex_);
  op.parked_ = true;
  op.parked_after_ = parked_;
  if (parked_ != nullptr) parked_->parked_before_ = &op;
  parked_ = &op;
}

inline void ActivityTracker::withdraw(PendingOp& op) {
  std::lock_guard lock(parked_mutex_);
  if (!op.parked_) return;
  op.parked_ = false;
  if (op.parked_before_ != nullptr) op.parked_before_->parked_after_ = op.parked_after_;
  if (op.parked_after_ != nullptr) op.parked_after_->parked_before_ = op.parked_before_;
  if (parked_ == &op) parked_ = op.parked_after_;
  op.parked_before_ = op.parked_after_ = nullptr;
}

inline std::vector<std::shared_ptr<PendingOp>> ActivityTracker::take_parked() {
  std::vector<std::shared_ptr<PendingOp>> taken;
  std::lock_guard lock(parked_mutex_);
  for (PendingOp* op = std::exchange(parked_, nullptr); op != nullptr;) {
    PendingOp* next = op->parked_after_;
    op->parked_ = false;
    op->parked_before_ = op->parked_after_ = nullptr;
    // One whose last owner is destroying it right now is left to its destructor.
    if (auto strong = op->weak_from_this().lock()) taken.push_back(std::move(strong));
    op = next;
  }
  return taken;
}

// The waiters of a list taken at once, woken after the lock is released. The first is kept apart: a list
// nearly always holds one waiter, and it then needs no memory of its own.
struct WokenOps {
  PendingOpPtr first;
  std::vector<PendingOpPtr> more;
};

// The parked waiters of one condition of a primitive; guarded by the primitive's mutex. First in, first
// woken.
class WaitList {
 public:
  void add(PendingOpPtr op) {
    if (!ops_.first) {
      ops_.first = std::move(op);
    } else {
      ops_.more.push_back(std::move(op));
    }
  }

  void remove(const PendingOp* op) {
    std::erase_if(ops_.more, [op](const PendingOpPtr& parked) { return parked.get() == op; });
    if (ops_.first.get() != op) return;
    ops_.first.reset();
    if (!ops_.more.empty()) {
      ops_.first = std::move(ops_.more.front());
      ops_.more.erase(ops_.more.begin());
    }
  }

  std::size_t size() const { return (ops_.first ? 1 : 0) + ops_.more.size(); }

  // Taken under the lock, completed after it is released.
  WokenOps take_all() { return std::exchange(ops_, {}); }

 private:
  WokenOps ops_;
};

inline void wake(WokenOps ops) {
  if (ops.first) ops.first->complete({});
  for (auto& op : ops.more) op->complete({});
}

// Suspends the calling coroutine as one pending operation. `arm(op)` runs when the coroutine has suspended:
// it either stores op where a later event completes it, or completes it at once. When the coroutine is
// cancelled while it waits, `disarm(op)` drops op from where it was stored and the wait ends with
// operation_aborted.
template <typename Arm, typename Disarm>
asio::awaitable<void> suspend(Arm arm, Disarm disarm) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      [arm = std::move(arm), disarm = std::move(disarm)](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto op = PendingOp::make(std::move(handler));
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<PendingOp>(op), disarm](asio::cancellation_type type) mutable {
            if (type == asio::cancellation_type::none) return;
            auto parked = weak.lock();
            if (!parked) return;
            disarm(parked);
            parked->complete(asio::error::operation_aborted);
          });
        }
        arm(op);
      },
      asio::use_awaitable);
}

// Parks the calling coroutine on `list` until a wake-up, unless `ready()` already holds. Both are decided
// under `mutex`, the one that guards the condition, so a wake-up between the caller's own check and the park
// is not lost. `owner` keeps the primitive's state alive for a cancellation that comes late.
template <typename Ready>
asio::awaitable<void> park(std::shared_ptr<void> owner, std::mutex& mutex, WaitList& list, Ready ready) {
  // Callers write the condition as a lambda inside their co_await expression, where g++ 12 destroys closure
  // temporaries twice; that is harmless only for a closure without anything to destroy.
  static_assert(std::is_trivially_destructible_v<Ready>, "capture raw pointers and plain values only");
  return suspend(
      [&mutex, &list, ready = std::move(ready)](const PendingOpPtr& op) {
        std::unique_lock lock(mutex);
        if (ready()) {
          lock.unlock();
          op->complete({});
          return;
        }
        list.add(op);
      },
      [owner = std::move(owner), &mutex, &list](const PendingOpPtr& op) {
        std::lock_guard lock(mutex);
        list.remove(op.get());
      });
}

// A wait that was woken but whose coroutine lost a race in the meantime must not take what woke it (a stored
// wake-up, a queued item), so that the next wait still finds it. Called right after a wake-up.
inline asio::awaitable<void> stop_if_cancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw std::system_error(asio::error::operation_aborted);
  }
}

}  // namespace velmoranth_core::runtime::detail
