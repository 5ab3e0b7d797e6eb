#pragma once

#include <cstddef>

namespace velmoranth_core::util {

// How many processor cores this process may run on: its affinity, not the machine's count, so that work
// split over threads does not outnumber the cores a user or a container granted. At least 1.
std::size_t usable_core_count();

}  // namespace velmoranth_core::util
