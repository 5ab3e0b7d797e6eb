#pragma once

#include <chrono>
#include <filesystem>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::linux_desktop {

// Runs `xdg-open target`, found on PATH and started without a shell, so the target is always one argument
// whatever bytes it holds. The child's stdin and stdout are /dev/null, its stderr a pipe to us, and no other
// descriptor of ours reaches it (an opened program must not inherit a listening socket).
//
// Waits up to `exit_wait` for it: a non-zero exit fails with its first stderr line (else "xdg-open exited
// with status N"); a run still going on then counts as success (the desktop's handler may live as long as the
// opened document) and is reaped in the background, where its stderr is drained to the end so that a
// program writing there is never cut off.
velmoranth_core::util::Status run_xdg_open(const std::filesystem::path& target,
                                           std::chrono::milliseconds exit_wait);

}  // namespace velmoranth_desktop_lib::platform::linux_desktop
