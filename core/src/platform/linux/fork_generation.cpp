/*
 * Counts forks in a handler that runs in the child, so a process holding an earlier number can
 * tell that it is now a copy.
 */
#include <pthread.h>

#include <atomic>

#include "platform/fork_generation.hpp"

namespace velmoranth_core::platform {

namespace {

std::atomic<unsigned> forks_seen{0};

void count_fork_in_child() { forks_seen.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

std::optional<unsigned> fork_generation() {
  // Registered once, on the first call; forks before that go uncounted.
  static const bool counted = pthread_atfork(nullptr, nullptr, count_fork_in_child) == 0;
  if (!counted) return std::nullopt;
  return forks_seen.load(std::memory_order_relaxed);
}

}  // namespace velmoranth_core::platform
