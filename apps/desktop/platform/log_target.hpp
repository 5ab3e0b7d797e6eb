#pragma once

// The log target of the desktop platform library's messages, whichever backend writes them.

namespace velmoranth_desktop_lib::platform {

inline constexpr const char* log_target = "velmoranth_desktop_lib::platform";

}  // namespace velmoranth_desktop_lib::platform
