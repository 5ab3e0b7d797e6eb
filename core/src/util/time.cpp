/*
 * Converts wall-clock times to whole Unix milliseconds, never negative.
 */
#include "util/time.hpp"

namespace velmoranth_core::util {

std::int64_t unix_millis(std::chrono::system_clock::time_point time) {
  // The cast drops the fraction: 1.9 ms after the epoch gives 1.
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return since_epoch < 0 ? 0 : static_cast<std::int64_t>(since_epoch);
}

std::int64_t unix_millis_now() { return unix_millis(std::chrono::system_clock::now()); }

}  // namespace velmoranth_core::util
