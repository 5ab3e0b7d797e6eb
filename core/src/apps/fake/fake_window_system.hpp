#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/window_system.hpp"

namespace velmoranth_core::apps::fake {

// Windows held in memory for tests: each with its program's file name (or none, as for a process that cannot
// be looked at). Activating a known window brings it to the front.
class FakeWindowSystem final : public WindowSystem {
 public:
  struct Window {
    TopLevelWindow window;
    std::optional<std::string> program;
  };

  WindowHandle foreground() override;
  std::optional<std::string> program_file_name(WindowHandle window) override;
  std::vector<TopLevelWindow> top_level_windows() override;
  bool activate(WindowHandle window, std::uint32_t timestamp) override;

  // Adds a window after the others; its handle.
  WindowHandle add_window(std::optional<std::string> program, bool visible = true, bool titled = true);
  void set_foreground(WindowHandle window);

 private:
  mutable std::mutex mutex_;
  std::vector<Window> windows_;
  WindowHandle foreground_ = 0;
  WindowHandle next_handle_ = 0x1000;
};

}  // namespace velmoranth_core::apps::fake
