#pragma once

#include <optional>

namespace velmoranth_core::platform {

// A number that changes in a child process each time the process forks, so that state which must not be
// shared between parent and child (random bytes drawn ahead) can tell it was copied. Nothing when forks
// cannot be told on this system.
std::optional<unsigned> fork_generation();

}  // namespace velmoranth_core::platform
