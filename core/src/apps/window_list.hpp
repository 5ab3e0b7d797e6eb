#pragma once

// The applications behind the visible windows, offered to the user for the list of applications whose
// copies are never shared.

#include <string>
#include <vector>

#include "apps/window_system.hpp"
#include "store/config.hpp"

namespace velmoranth_core::apps {

// The id of this program's own executable, which the listing leaves out.
const std::string& own_program_id();

// One step of the listing: appends the application of `window` to `list` when the window is visible and
// titled, its program is known, and it is neither this program nor the Windows shell ("explorer.exe").
// Always true, so that the walk goes on over every window.
bool list_windows_callback(WindowSystem& windows, const TopLevelWindow& window,
                           std::vector<store::AppRef>& list);

// The applications of every top-level window in the system's order; one per window, so an application with
// several windows appears several times.
std::vector<store::AppRef> list_window_apps(WindowSystem& windows);

}  // namespace velmoranth_core::apps
