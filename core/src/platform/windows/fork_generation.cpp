#include "platform/fork_generation.hpp"

namespace velmoranth_core::platform {

// Windows processes never fork: every process starts with memory of its own.
std::optional<unsigned> fork_generation() { return 0; }

}  // namespace velmoranth_core::platform
