/*
 * Settles which X display is meant and tries to connect to it. An empty display name or a failed
 * connection both end in a NoWindows object rather than an error or a null pointer.
 */
#include "platform/window_system.hpp"

#include "platform/display_name.hpp"
#include "platform/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::platform {

namespace apps = velmoranth_core::apps;

namespace {

// Behaves like a desktop with nothing on it. Handle 0 stands for no window, so a caller can use
// this object like a connected one.
class NoWindows final : public apps::WindowSystem {
 public:
  apps::WindowHandle foreground() override { return 0; }
  std::optional<std::string> program_file_name(apps::WindowHandle) override { return std::nullopt; }
  std::vector<apps::TopLevelWindow> top_level_windows() override { return {}; }
  bool activate(apps::WindowHandle, std::uint32_t) override { return false; }
};

}  // namespace

std::shared_ptr<apps::WindowSystem> make_window_system(const WindowSystemOptions& options) {
  const std::string display = display_name(options.display);
  if (display.empty()) {
    VM_LOG_INFO(log_target, "no X display; the program in front cannot be known and no windows are listed");
    return std::make_shared<NoWindows>();
  }
  auto x11 = x11::X11WindowSystem::connect(display, options.limits);
  if (!x11) {
    VM_LOG_WARN(log_target, "X display {} has no usable window system ({}); no windows are listed", display,
                x11.error().full());
    return std::make_shared<NoWindows>();
  }
  // The result is a local that is about to go, so its value is moved out instead of copied.
  return std::move(x11).value();
}

}  // namespace velmoranth_desktop_lib::platform
