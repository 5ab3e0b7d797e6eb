#pragma once

// The windows of the desktop as the engine and the shell need them: the window in front, the top-level
// windows, the program behind a window, and bringing a window to the front. Implemented by the desktop
// platform library for the system's window system; no display header is needed here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoranth_core::apps {

// A window as the window system names it, opaque to everyone else; 0 is no window.
using WindowHandle = std::uint64_t;

struct TopLevelWindow {
  WindowHandle window = 0;
  // Shown on the screen, or minimised.
  bool visible = false;
  // Has a non-empty title.
  bool titled = false;

  bool operator==(const TopLevelWindow&) const = default;
};

// Every operation may be called from any thread at the same time and returns in a bounded time: what the
// window system does not answer in time counts as absent.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The window that has the user's input, or 0.
  virtual WindowHandle foreground() = 0;
  // The file name (without folder) of the program behind `window`, as UTF-8; nothing when it cannot be found.
  virtual std::optional<std::string> program_file_name(WindowHandle window) = 0;
  // The top-level windows of the user's programs, in the system's order. The desktop's own background and
  // panels are not among them.
  virtual std::vector<TopLevelWindow> top_level_windows() = 0;
  // Asks for `window` to come to the front with the input. `timestamp` is the time of the user's action that
  // asked for it, in the window system's own units; 0 takes the current time. False when the request could
  // not be made.
  virtual bool activate(WindowHandle window, std::uint32_t timestamp) = 0;
};

}  // namespace velmoranth_core::apps
