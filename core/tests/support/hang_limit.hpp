#pragma once

#include <chrono>

namespace velmoranth_test {

// How long a test waits for what another thread, process or the kernel brings about before it calls it a
// hang. Generous enough for a machine whose every core is busy: a wait returns as soon as its state holds,
// so only a broken test ever waits this long.
inline constexpr std::chrono::seconds hang_limit{60};

}  // namespace velmoranth_test
