#include "platform/heap_limits.hpp"

namespace velmoranth_core::platform {

// The process heap of Windows serves large blocks from their own virtual allocations and releases them
// when they are freed, and it has no per-thread heaps: there is nothing to set.
void bound_heap_retention() {}

}  // namespace velmoranth_core::platform
