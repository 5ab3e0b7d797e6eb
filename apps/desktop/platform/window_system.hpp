#pragma once

#include <memory>
#include <optional>
#include <string>

#include "apps/window_system.hpp"
#include "platform/x11/window_system.hpp"

namespace velmoranth_desktop_lib::platform {

struct WindowSystemOptions {
  // The X display to use; nothing: the DISPLAY environment variable.
  std::optional<std::string> display;
  x11::WindowSystemLimits limits;
};

// The window system the program hands to the clipboard watcher and the commands: the X11 one when a display
// answers, else one without windows (nothing in front, nothing listed), which is logged once.
std::shared_ptr<velmoranth_core::apps::WindowSystem> make_window_system(
    const WindowSystemOptions& options = {});

}  // namespace velmoranth_desktop_lib::platform
