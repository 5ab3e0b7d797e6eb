#pragma once

// The list of running applications the settings offer for exclusion.

#include <vector>

#include "store/config.hpp"

namespace velmoranth_desktop_lib::commands {

// `apps` (one per window, in the system's order) sorted stably by lower-cased name as UTF-8 bytes, each run
// of neighbours with one id collapsed into its first: windows of one program share id and name, so each
// program is listed once.
std::vector<velmoranth_core::store::AppRef> distinct_apps_by_name(std::vector<velmoranth_core::store::AppRef> apps);

}  // namespace velmoranth_desktop_lib::commands
