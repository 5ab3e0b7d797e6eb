#pragma once

#include <string_view>

#include "util/result.hpp"

namespace velmoranth_desktop_lib {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view quick_window_label = "quick";

// Window geometry in physical pixels of the screen.
struct PhysicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  int x = 0;
  int y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// The application's windows, addressed by label. Any thread may call: on the main thread a request is
// carried out at once; from another thread it is handed to the event loop and carried out there in the
// order sent (a request then answers success at once, a query waits for its answer). A label without a
// window is an error, as is any request the window system refuses.
class WindowService {
 public:
  virtual ~WindowService() = default;

  virtual velmoranth_core::util::Status unminimize(std::string_view label) = 0;
  virtual velmoranth_core::util::Status show(std::string_view label) = 0;
  virtual velmoranth_core::util::Status set_focus(std::string_view label) = 0;
  virtual velmoranth_core::util::Status hide(std::string_view label) = 0;
  virtual velmoranth_core::util::Status set_outer_position(std::string_view label,
                                                           PhysicalPosition position) = 0;

  virtual velmoranth_core::util::Result<bool> is_visible(std::string_view label) = 0;
  // Whether it is the active window, the one that takes the keys.
  virtual velmoranth_core::util::Result<bool> is_focused(std::string_view label) = 0;
  virtual velmoranth_core::util::Result<PhysicalSize> outer_size(std::string_view label) = 0;
  virtual velmoranth_core::util::Result<PhysicalPosition> outer_position(std::string_view label) = 0;
};

}  // namespace velmoranth_desktop_lib
