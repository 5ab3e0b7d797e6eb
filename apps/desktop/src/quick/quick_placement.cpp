/*
 * Computes the window's top-left corner from the free space around it, offset by the monitor's
 * origin.
 */
#include "quick/quick_placement.hpp"

#include <cstdint>

namespace velmoranth_desktop_lib::quick {

PhysicalPosition quick_window_position(const platform::MonitorArea& monitor, PhysicalSize window) {
  // Cast before subtracting, so an oversized window yields a negative difference. 600x400 on
  // 1920x1080 at (0, 0) gives (660, 226).
  const std::int32_t free_width = static_cast<std::int32_t>(monitor.width) - static_cast<std::int32_t>(window.width);
  const std::int32_t free_height =
      static_cast<std::int32_t>(monitor.height) - static_cast<std::int32_t>(window.height);
  return PhysicalPosition{monitor.x + free_width / 2, monitor.y + free_height / 3};
}

}  // namespace velmoranth_desktop_lib::quick
