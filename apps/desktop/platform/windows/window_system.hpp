#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/window_system.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// The Win32 windows. It keeps nothing; every call asks the system, from any thread.
class WindowsWindowSystem final : public velmoranth_core::apps::WindowSystem {
 public:
  velmoranth_core::apps::WindowHandle foreground() override;
  // From the image path of the window's process, opened with the limited query right; nothing for a process
  // that cannot be opened (elevated or protected ones) or a path longer than 1024 units.
  std::optional<std::string> program_file_name(velmoranth_core::apps::WindowHandle window) override;
  // Every top-level window in the system's order; visible as the system says (a minimised window is visible).
  std::vector<velmoranth_core::apps::TopLevelWindow> top_level_windows() override;
  // The system decides whether the window may come to the front; the timestamp plays no part.
  bool activate(velmoranth_core::apps::WindowHandle window, std::uint32_t timestamp) override;
};

}  // namespace velmoranth_desktop_lib::platform::windows
