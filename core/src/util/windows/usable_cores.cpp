/*
 * Counts the processors this process may run on from the bits of its affinity mask, falling back
 * to the machine's count and never returning 0.
 */
#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "util/usable_cores.hpp"

namespace velmoranth_core::util {

std::size_t usable_core_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // A zero process mask can come with a successful call when threads span several processor
  // groups, so it counts as no answer.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace velmoranth_core::util
