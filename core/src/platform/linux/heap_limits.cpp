#include <malloc.h>

#include "platform/heap_limits.hpp"

namespace velmoranth_core::platform {

namespace {

// Blocks this large or larger are mapped on their own and unmapped when freed. Setting it also stops the
// C library from raising the threshold after each large free, which would serve the next large blocks from
// arenas that keep their memory.
constexpr int own_mapping_from_bytes = 131'072;
// Each arena keeps the free memory it grew by; threads past this many share them.
constexpr int most_arenas = 2;

}  // namespace

void bound_heap_retention() {
  mallopt(M_MMAP_THRESHOLD, own_mapping_from_bytes);
  mallopt(M_ARENA_MAX, most_arenas);
}

}  // namespace velmoranth_core::platform
