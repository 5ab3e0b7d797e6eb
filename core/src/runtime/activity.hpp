#pragma once

#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmoranth_core::runtime::detail {

class PendingOp;

// Counts the work of one runtime that is ready or running: handlers queued on or running through its task
// executors, and jobs on its blocking pool. Work is always handed over by counting the new piece before the
// old one ends, so a count of zero means that nothing inside the runtime can make progress on its own; only
// an outside event (another thread, a socket, a real timer) can start work again. Tests rely on that.
//
// It also keeps the parked operations of the runtime's primitives, so that shutting the runtime down can
// release the coroutines that wait forever on them.
class ActivityTracker {
 public:
  void begin() noexcept {
    begun_.fetch_add(1, std::memory_order_relaxed);
    busy_.fetch_add(1, std::memory_order_relaxed);
  }

  void end() noexcept {
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(idle_mutex_);
      idle_.notify_all();
    }
  }

  // Blocks until the count reaches zero; false when `deadline` passed first.
  bool wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(idle_mutex_);
    return idle_.wait_until(lock, deadline, [&] { return busy_.load(std::memory_order_acquire) == 0; });
  }

  bool idle() const noexcept { return busy_.load(std::memory_order_acquire) == 0; }
  // How many pieces of work have begun so far; unchanged across an interval means none began in it.
  std::uint64_t begun() const noexcept { return begun_.load(std::memory_order_acquire); }

  // The list of parked operations (pending_op.hpp): in it from their start until they are destroyed or taken.
  void enroll(PendingOp& op);
  void withdraw(PendingOp& op);
  std::vector<std::shared_ptr<PendingOp>> take_parked();

 private:
  std::atomic<std::int64_t> busy_{0};
  std::atomic<std::uint64_t> begun_{0};
  std::mutex idle_mutex_;
  std::condition_variable idle_;
  std::mutex parked_mutex_;
  PendingOp* parked_ = nullptr;
};

struct TrackerHolder {
  ActivityTracker tracker;
};

// The io_context of a runtime with the tracker of its work, so that an executor made from it finds the
// tracker through its context and needs no pointer of its own. The tracker is a base before the context,
// so it outlives the handlers that the context destroys unrun, which still end their count.
class TrackedContext : private TrackerHolder, public asio::io_context {
 public:
  ActivityTracker& tracker() noexcept { return TrackerHolder::tracker; }
};

// An executor that counts every function it is given in the tracker of its context, a TrackedContext, until
// the function has run. Everything else (context, blocking and work properties) is the inner executor's. It
// is no larger than the inner executor: a strand fills the room that asio's type-erased executor keeps in
// place, and one pointer more would send every copy that a require or prefer makes (one per operation) to
// the heap.
template <typename Inner>
class TrackedExecutor {
 public:
  // `inner` runs on a TrackedContext.
  explicit TrackedExecutor(Inner inner) noexcept : inner_(std::move(inner)) {}

  ActivityTracker* tracker() const noexcept {
    return &static_cast<TrackedContext&>(asio::query(inner_, asio::execution::context)).tracker();
  }
  const Inner& inner() const noexcept { return inner_; }

  template <typename Property>
    requires asio::can_query<const Inner&, Property>::value
  decltype(auto) query(const Property& property) const
      noexcept(asio::is_nothrow_query<const Inner&, Property>::value) {
    return asio::query(inner_, property);
  }

  template <typename Property>
    requires asio::can_require<const Inner&, Property>::value
  auto require(const Property& property) const {
    using Next = std::decay_t<decltype(asio::require(inner_, property))>;
    return TrackedExecutor<Next>(asio::require(inner_, property));
  }

  template <typename Property>
    requires asio::can_prefer<const Inner&, Property>::value
  auto prefer(const Property& property) const {
    using Next = std::decay_t<decltype(asio::prefer(inner_, property))>;
    return TrackedExecutor<Next>(asio::prefer(inner_, property));
  }

  template <typename Function>
  void execute(Function&& function) const {
    ActivityTracker* counted = tracker();
    counted->begin();
    asio::execution::execute(inner_,
                             Counted<std::decay_t<Function>>{std::forward<Function>(function), counted});
  }

  friend bool operator==(const TrackedExecutor& a, const TrackedExecutor& b) noexcept {
    return a.inner_ == b.inner_;
  }
  friend bool operator!=(const TrackedExecutor& a, const TrackedExecutor& b) noexcept { return !(a == b); }

 private:
  template <typename Function>
  struct Counted {
    Function function;
    ActivityTracker* tracker;

    Counted(Function f, ActivityTracker* t) : function(std::move(f)), tracker(t) {}
    Counted(Counted&& other) noexcept(std::is_nothrow_move_constructible_v<Function>)
        : function(std::move(other.function)), tracker(std::exchange(other.tracker, nullptr)) {}
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    Counted& operator=(Counted&&) = delete;
    // A function dropped unrun (the runtime is shutting down) still ends its count.
    ~Counted() {
      if (tracker != nullptr) tracker->end();
    }

    void operator()() {
      struct EndOnExit {
        ActivityTracker*& tracker;
        ~EndOnExit() {
          if (tracker != nullptr) std::exchange(tracker, nullptr)->end();
        }
      } end_on_exit{tracker};
      function();
    }
  };

  Inner inner_;
};

// The executor of every task: a strand of the io pool, so that the branches of a race inside one task never
// run at the same time as each other (cancellation of the losing branch is then never concurrent with it).
using TaskExecutor = TrackedExecutor<asio::strand<asio::io_context::executor_type>>;
static_assert(sizeof(TaskExecutor) <= 3 * sizeof(void*),
              "asio's type-erased executor holds three pointers in place");

}  // namespace velmoranth_core::runtime::detail
