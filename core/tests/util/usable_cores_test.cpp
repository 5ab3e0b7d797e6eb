#include <gtest/gtest.h>
#include <sched.h>

#include "util/usable_cores.hpp"

namespace {

using velmoranth_core::util::usable_core_count;

// The cores granted, not the machine's: under `taskset -c 4,5` a pool sized by the machine would crowd all
// its threads onto those two cores.
TEST(UsableCoreCount, IsTheCountOfTheCoresThisThreadMayRunOn) {
  cpu_set_t granted;
  ASSERT_EQ(::sched_getaffinity(0, sizeof granted, &granted), 0);
  EXPECT_EQ(usable_core_count(), static_cast<std::size_t>(CPU_COUNT(&granted)));

  int first = 0;
  while (!CPU_ISSET(first, &granted)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_core_count(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof granted, &granted), 0);
}

}  // namespace
