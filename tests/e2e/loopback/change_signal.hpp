#pragma once

// What the end-to-end driver waits on: every event of either engine (a snapshot, a notice, a clipboard
// write) pokes the signal, and a wait re-checks its condition on each poke until a deadline. The deadline
// only keeps a broken run from hanging; no step waits for a fixed time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmoranth_e2e {

class ChangeSignal {
 public:
  void poke() {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }

  // Whether `condition` became true before `limit` passed. Engine state that changes without an event is
  // looked at again at least every `recheck`.
  bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds recheck = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::unique_lock lock(mutex_);
      const std::uint64_t seen = generation_;
      lock.unlock();
      if (condition()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      lock.lock();
      changed_.wait_until(lock, std::min(deadline, now + recheck), [&] { return generation_ != seen; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

}  // namespace velmoranth_e2e
