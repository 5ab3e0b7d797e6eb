#include "platform/fake/random.hpp"

namespace velmoranth_core::platform::fake {

util::Status FakeRandom::fill(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (fail_next_) {
    fail_next_ = false;
    // Shaped like the system sources' failures: the call, then the system's reason.
    return util::Error::io(util::ErrorKind::Other, "no entropy").context("fake generator");
  }
  for (auto& byte : out) {
    if (!queued_.empty()) {
      byte = queued_.front();
      queued_.pop_front();
    } else {
      byte = next_++;
    }
  }
  return {};
}

void FakeRandom::push(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  queued_.insert(queued_.end(), bytes.begin(), bytes.end());
}

}  // namespace velmoranth_core::platform::fake
