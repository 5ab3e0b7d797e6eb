#include <sched.h>

#include <thread>

#include "util/usable_cores.hpp"

namespace velmoranth_core::util {

std::size_t usable_core_count() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&cores));
  }
  // A machine of more cores than the set holds: its count is the better guess.
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace velmoranth_core::util
