#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "runtime/clock.hpp"
#include "runtime/pending_op.hpp"
#include "runtime/runtime.hpp"

namespace velmoranth_core::runtime::fake {

// A clock for tests: time stands still until the test moves it, so that "one write 500 ms after the change" is
// checked without waiting on real time.
//
// Driving it:
//   Runtime runtime;                        // first, so that it is destroyed last
//   fake::ManualClock clock(runtime);
//   runtime.spawn(task_under_test(clock));
//   ASSERT_TRUE(clock.advance(499ms));      // settles, then moves time; sleepers due by then have run
//   ASSERT_TRUE(clock.advance(1ms));        // the 500 ms sleeper resumes and the runtime settles again
//   ASSERT_TRUE(runtime.settle());          // after an outside event (fire, send) to see its whole effect
//
// advance() first lets the runtime settle (so every task has reached its next wait and has taken its deadline
// from the time as it stands), then walks through the sleepers that fall due within the step one at a time, in
// deadline order (equal deadlines in the order the sleeps began): time stops at each such deadline, that one
// sleeper resumes, and the runtime settles before time moves on. A task woken this way sees now() equal to its
// deadline, and a new sleep it starts inside the step is woken within the same step.
//
// Plain threads that sleep with sleep_until_blocking() are outside the runtime: settling does not wait for them.
// wait_for_sleepers() tells when such a thread has come back to its next sleep.
class ManualClock final : public Clock {
 public:
  // Steady time starts at an instant well after the clock's epoch (tests may look back from it); the wall
  // clock reads `wall_start_ms`.
  explicit ManualClock(Runtime& runtime, std::int64_t wall_start_ms = 1'700'000'000'000);
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  Instant now() const override;
  std::int64_t wall_ms() const override;
  asio::awaitable<void> sleep_until(Instant deadline) override;
  void sleep_until_blocking(Instant deadline) override;

  // Moves time forward by `step` as described above. False when the runtime did not settle within its limit
  // (a task that never stops working, or a blocking job that waits on something that never comes).
  [[nodiscard]] bool advance(Duration step);

  // Sets the wall clock reading (a jump, as when the user changes the system time); steady time and the
  // sleepers are untouched. Later steps move the wall clock with steady time. A reading before 1970 shows as 0.
  void set_wall(std::int64_t unix_ms);

  // The sleeps now waiting, of tasks and of plain threads.
  std::size_t sleepers() const;
  // Blocks until at least `count` sleeps wait; false after `limit`.
  [[nodiscard]] bool wait_for_sleepers(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  // A plain thread's sleep: woken under the state's mutex.
  struct BlockingSleep {
    bool woken = false;
  };
  using Sleeper = std::variant<detail::PendingOpPtr, BlockingSleep*>;
  using SleeperKey = std::pair<Instant, std::uint64_t>;

  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Instant now;
    std::int64_t wall_at_mark = 0;
    Instant wall_mark;
    std::uint64_t next_sequence = 0;
    std::map<SleeperKey, Sleeper> sleepers;
  };

  std::shared_ptr<State> state_;
  Runtime& runtime_;
};

}  // namespace velmoranth_core::runtime::fake
