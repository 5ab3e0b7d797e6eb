#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/random.hpp"

namespace velmoranth_core::platform::fake {

// Deterministic bytes for tests: first whatever was queued with `push`, then a counter stream from `seed`.
// `fail_next` makes the next fill fail, to reach the error paths of callers.
class FakeRandom final : public RandomSource {
 public:
  explicit FakeRandom(std::uint8_t seed = 0) : next_(seed) {}

  util::Status fill(std::span<std::uint8_t> out) override;
  void push(std::vector<std::uint8_t> bytes);
  void fail_next() { fail_next_ = true; }

 private:
  std::mutex mutex_;
  std::deque<std::uint8_t> queued_;
  std::uint8_t next_;
  bool fail_next_ = false;
};

}  // namespace velmoranth_core::platform::fake
