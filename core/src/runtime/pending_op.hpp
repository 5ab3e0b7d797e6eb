#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/activity.hpp"

namespace velmoranth_core::runtime::detail {

// One coroutine parked on a primitive of this module. The first of the primitive's event, a cancellation of
// the waiting coroutine, or the runtime's shutdown completes it; whoever comes later finds it done. It resumes
// the coroutine on the coroutine's own executor, never inline, so completing it under a lock is safe.
class PendingOp {
 public:
  template <typename Handler>
  static std::shared_ptr<PendingOp> make(Handler handler) {
    ActivityTracker* tracker = nullptr;
    const auto executor = asio::get_associated_executor(handler);
    if (const auto* task = executor.template target<TaskExecutor>()) tracker = task->tracker();
    auto op = std::shared_ptr<PendingOp>(new PendingOp(new HandlerResumer<Handler>(std::move(handler)), tracker));
    if (tracker != nullptr) tracker->enroll(op);
    return op;
  }

  PendingOp(const PendingOp&) = delete;
  PendingOp& operator=(const PendingOp&) = delete;

  ~PendingOp() {
    delete resumer_.load(std::memory_order_relaxed);
    if (tracker_ != nullptr) tracker_->withdraw(this);
  }

  // Resumes the waiter with `result` (an error resumes it by throwing). False when it was already done.
  bool complete(std::error_code result) {
    std::unique_ptr<Resumer> resumer(resumer_.exchange(nullptr, std::memory_order_acq_rel));
    if (!resumer) return false;
    resumer->resume(result);
    return true;
  }

  // Drops the waiter without resuming it: its coroutine frames are destroyed. Used at runtime shutdown.
  void abandon() {
    tracker_ = nullptr;
    std::unique_ptr<Resumer> resumer(resumer_.exchange(nullptr, std::memory_order_acq_rel));
  }

  bool done() const { return resumer_.load(std::memory_order_acquire) == nullptr; }

 private:
  struct Resumer {
    virtual ~Resumer() = default;
    virtual void resume(std::error_code result) = 0;
  };

  template <typename Handler>
  struct HandlerResumer final : Resumer {
    explicit HandlerResumer(Handler h)
        : work(asio::prefer(asio::get_associated_executor(h), asio::execution::outstanding_work.tracked)),
          handler(std::move(h)) {}

    void resume(std::error_code result) override {
      asio::post(work, [h = std::move(handler), result]() mutable { std::move(h)(result); });
    }

    std::decay_t<decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                                       asio::execution::outstanding_work.tracked))>
        work;
    Handler handler;
  };

  PendingOp(Resumer* resumer, ActivityTracker* tracker) : resumer_(resumer), tracker_(tracker) {}

  std::atomic<Resumer*> resumer_;
  ActivityTracker* tracker_;
};

using PendingOpPtr = std::shared_ptr<PendingOp>;

// The parked waiters of one condition of a primitive; guarded by the primitive's mutex.
class WaitList {
 public:
  void add(PendingOpPtr op) { ops_.push_back(std::move(op)); }

  void remove(const PendingOp* op) {
    std::erase_if(ops_, [op](const PendingOpPtr& parked) { return parked.get() == op; });
  }

  std::size_t size() const { return ops_.size(); }

  // Taken under the lock, completed after it is released.
  std::vector<PendingOpPtr> take_all() { return std::exchange(ops_, {}); }

 private:
  std::vector<PendingOpPtr> ops_;
};

inline void wake(std::vector<PendingOpPtr> ops) {
  for (auto& op : ops) op->complete({});
}

// Suspends the calling coroutine as one pending operation. `arm(op)` runs when the coroutine has suspended: it
// either stores op where a later event completes it, or completes it at once. When the coroutine is cancelled
// while it waits, `disarm(op)` drops op from where it was stored and the wait ends with operation_aborted.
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

// Parks the calling coroutine on `list` until a wake-up, unless `ready()` already holds. Both are decided under
// `mutex`, the one that guards the condition, so a wake-up between the caller's own check and the park is not
// lost. `owner` keeps the primitive's state alive for a cancellation that comes late.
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
